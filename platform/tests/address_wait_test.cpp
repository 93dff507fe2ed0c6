#include "platform/address_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Ends the process with a message should a lost wake leave threads waiting
// for good: a hang is the failure these tests look for.
class HangGuard {
 public:
  explicit HangGuard(const char* what)
      : thread_([this, what] {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
          while (!done_.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
              std::fprintf(stderr, "%s: threads still waiting after two minutes\n", what);
              std::abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~HangGuard() {
    done_.store(true);
    thread_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(AddressWait, ReturnsAtOnceWhenTheValueDiffers) {
  std::atomic<std::uint32_t> word{7};
  QORWaitWhileEqual(word, 6);
  QORWakeAll(word);  // with nobody waiting
  EXPECT_EQ(word.load(), 7u);
}

// Threads take turns by the value of one word: each waits until the count
// reaches its turn, then counts on and wakes the others. A single lost wake
// stops the round for good.
TEST(AddressWait, TurnsTakenByValueNeverStall) {
  const HangGuard guard("turns");
  constexpr std::uint32_t kThreads = 4;
  constexpr std::uint32_t kSteps = 40000;
  std::atomic<std::uint32_t> count{0};
  std::vector<std::uint32_t> taken(kThreads, 0);
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (;;) {
        std::uint32_t seen = count.load(std::memory_order_acquire);
        while (seen < kSteps && seen % kThreads != t) {
          QORWaitWhileEqual(count, seen);
          seen = count.load(std::memory_order_acquire);
        }
        if (seen >= kSteps) return;
        ++taken[t];  // published to the next thread by the release below
        count.store(seen + 1, std::memory_order_release);
        QORWakeAll(count);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count.load(), kSteps);
  for (std::uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(taken[t], kSteps / kThreads) << t;
}

// The engine's pattern: a helper settles an outcome with fetch_or and wakes;
// the waiting thread sees either the outcome or waits on the value it read.
// Each round uses a fresh word, so a wake that comes before the wait and one
// that comes after are both met thousands of times.
TEST(AddressWait, OutcomesSettledByHelpersAreAlwaysSeen) {
  const HangGuard guard("outcomes");
  constexpr int kRounds = 3000;
  constexpr int kHelpers = 3;
  std::vector<std::atomic<std::uint32_t>> words(kRounds);
  std::atomic<int> next{0};
  std::vector<std::thread> helpers;
  for (int h = 0; h < kHelpers; ++h) {
    helpers.emplace_back([&] {
      for (int round; (round = next.fetch_add(1)) < kRounds;) {
        // Progress first, as a copier reports its blocks, then the outcome.
        words[round].fetch_add(1u << 8, std::memory_order_release);
        QORWakeAll(words[round]);
        words[round].fetch_or(1u + static_cast<std::uint32_t>(round % 200),
                              std::memory_order_release);
        QORWakeAll(words[round]);
      }
    });
  }
  int settled = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (;;) {
      const std::uint32_t word = words[round].load(std::memory_order_acquire);
      if ((word & 0xFF) != 0) {
        EXPECT_EQ(word & 0xFF, 1u + static_cast<std::uint32_t>(round % 200));
        EXPECT_EQ(word >> 8, 1u);
        ++settled;
        break;
      }
      QORWaitWhileEqual(words[round], word);
    }
  }
  for (std::thread& helper : helpers) helper.join();
  EXPECT_EQ(settled, kRounds);
}

}  // namespace
