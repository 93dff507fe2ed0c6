// Single-producer, single-consumer unbounded message queue between two threads.
// No locks: a message is published by a release store of its predecessor's Next
// and read with an acquire load. The consumer leaves a handled message in place,
// marked consumed, and frees it one Take later, so the producer's Tail is never
// freed under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class QORChannel;

struct QORChannelData {
  static constexpr std::int32_t kConsumed = -1;

  std::atomic<QORChannelData*> Next{nullptr};
  QORChannel* Channel = nullptr;
  std::int32_t Type = kConsumed;
  std::unique_ptr<std::uint8_t[]> Data;  // null when Length is 0
  std::int32_t Length = 0;
};

class QORChannel {
 public:
  QORChannel();
  ~QORChannel();  // Drain, then free what is left; only after both threads have stopped
  QORChannel(const QORChannel&) = delete;
  QORChannel& operator=(const QORChannel&) = delete;

  // Producer only. type >= 0; the payload is copied.
  void Post(std::int32_t type, const std::uint8_t* bytes, std::int32_t count);
  // Consumer only. The oldest unconsumed message, left in place; null when none.
  QORChannelData* Take();
  // Consumer only. Must be called before the next Take, or Take gives the same message again.
  void MarkConsumed(QORChannelData* message);
  // Consumer side: Take and MarkConsumed until nothing is left.
  void Drain();

 private:
  alignas(64) QORChannelData* head_;  // written by the consumer only
  alignas(64) QORChannelData* tail_;  // written by the producer only
};
