// Checks when the channel frees its messages by counting the live blocks of the
// global allocator, which this test program replaces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

#include "core/channel.h"

namespace {

// Blocks are counted, not bytes: each successful allocation adds one, and each non-null release
// takes one away.
std::atomic<std::int64_t> live_blocks{0};

void* Allocate(std::size_t size) {
  // A zero-size request still gets its own block, because operator new must return a distinct
  // pointer.
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void Release(void* block) noexcept {
  if (block == nullptr) return;
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// The nothrow forms reuse Allocate and turn its bad_alloc into a null result.
void* AllocateNoThrow(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
// All six delete forms go through Release, so sized and nothrow deletes are counted alike.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace {

std::int64_t LiveBlocks() { return live_blocks.load(std::memory_order_relaxed); }

const std::uint8_t kPayload[8] = {1, 2, 3, 4, 5, 6, 7, 8};

TEST(ChannelMemory, ConsumedMessagesAreFreedOneTakeLaterAndNeverTheNewest) {
  // Blocks held by the channel, counted with no test assertion in between.
  const std::int64_t start = LiveBlocks();
  // optional lets the channel be destroyed at a chosen point between two measurements, not at the
  // end of the scope.
  std::optional<QORChannel> holder;
  QORChannel& channel = holder.emplace();
  const std::int64_t newChannel = LiveBlocks() - start;  // the consumed anchor
  channel.Post(1, kPayload, 8);                          // message and payload
  channel.Post(2, kPayload, 8);
  const std::int64_t afterPosts = LiveBlocks() - start;
  QORChannelData* const a = channel.Take();  // frees the anchor
  const std::int64_t afterTakeA = LiveBlocks() - start;
  const std::int32_t typeA = a == nullptr ? -2 : a->Type;
  channel.MarkConsumed(a);
  const std::int64_t afterMarkA = LiveBlocks() - start;
  QORChannelData* const b = channel.Take();  // frees A and its payload
  const std::int64_t afterTakeB = LiveBlocks() - start;
  channel.MarkConsumed(b);
  QORChannelData* const none = channel.Take();  // B is the newest: it stays
  const std::int64_t afterEmptyTake = LiveBlocks() - start;
  channel.Post(3, nullptr, 0);               // a message without a payload array
  QORChannelData* const c = channel.Take();  // now B goes
  const std::int64_t afterTakeC = LiveBlocks() - start;
  holder.reset();
  const std::int64_t afterDestruction = LiveBlocks() - start;

  EXPECT_EQ(typeA, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(none, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(newChannel, 1);
  // The anchor plus two messages, each with a payload array, gives 1 + 2 * 2 = 5 blocks.
  EXPECT_EQ(afterPosts, 5);
  // Freeing the anchor leaves 4, and MarkConsumed only changes Type, so the count after it is
  // still 4.
  EXPECT_EQ(afterTakeA, 4);
  EXPECT_EQ(afterMarkA, 4);
  // Taking B frees message A and its payload: 4 - 2 = 2.
  EXPECT_EQ(afterTakeB, 2);
  EXPECT_EQ(afterEmptyTake, 2);
  // C adds one block and has no payload, and freeing B with its payload removes two: 2 + 1 - 2 =
  // 1.
  EXPECT_EQ(afterTakeC, 1);
  EXPECT_EQ(afterDestruction, 0);
}

TEST(ChannelMemory, DestructionFreesPendingMessagesWithTheirPayloads) {
  const std::int64_t before = LiveBlocks();
  std::int64_t whileHeld = 0;
  {
    QORChannel channel;
    // type % 9 cycles the lengths from 0 to 8, and only the messages with a non-zero length get a
    // payload block.
    for (std::int32_t type = 0; type < 100; ++type) channel.Post(type, kPayload, type % 9);
    QORChannelData* const taken = channel.Take();  // taken but never marked consumed
    whileHeld = LiveBlocks() - before;
    ASSERT_NE(taken, nullptr);
  }
  const std::int64_t after = LiveBlocks() - before;
  // 100 messages plus the payloads of the 88 types not divisible by 9 make 188 blocks, with the
  // anchor already freed by Take.
  EXPECT_GT(whileHeld, 100);
  EXPECT_EQ(after, 0);
}

}  // namespace
