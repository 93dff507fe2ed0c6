/*
 * Tests QORChannel from the consumer's side: what Take returns and when, in what order, and with
 * which payload bytes. Messages go in through Post or PostBytes and come out through Take. Their
 * Type is checked, and PayloadOf copies the payload so it can be compared. The last test runs a
 * real producer thread against the main thread as the single consumer.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "core/tagged_record.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes PayloadOf(const QORChannelData& message) {
  // Length 0 means Data is null, so no range is formed from it.
  if (message.Length == 0) return {};
  return Bytes(message.Data.get(), message.Data.get() + message.Length);
}

void PostBytes(QORChannel& channel, std::int32_t type, const Bytes& payload) {
  channel.Post(type, payload.data(), static_cast<std::int32_t>(payload.size()));
}

TEST(Channel, NewChannelHasNothingToTake) {
  QORChannel channel;
  EXPECT_EQ(channel.Take(), nullptr);
  EXPECT_EQ(channel.Take(), nullptr);
}

TEST(Channel, TakeLeavesAPrivateCopyInPlaceUntilMarkedConsumed) {
  QORChannel channel;
  Bytes payload{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  PostBytes(channel, 2, payload);
  payload.assign(payload.size(), 0xEE);  // the channel must hold its own copy

  QORChannelData* const message = channel.Take();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->Type, 2);
  EXPECT_EQ(message->Channel, &channel);
  EXPECT_EQ(PayloadOf(*message), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(channel.Take(), message);  // not consumed yet: the same message again

  channel.MarkConsumed(message);
  EXPECT_EQ(message->Type, QORChannelData::kConsumed);  // still held as the anchor
  EXPECT_EQ(channel.Take(), nullptr);
  EXPECT_EQ(channel.Take(), nullptr);

  PostBytes(channel, 5, {0x42});  // linked after the consumed anchor
  QORChannelData* const next = channel.Take();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Type, 5);
  EXPECT_EQ(PayloadOf(*next), Bytes{0x42});
}

TEST(Channel, MessagesAreTakenInPostingOrder) {
  QORChannel channel;
  for (std::int32_t type = 0; type < 600; ++type) {
    // Payload lengths cycle from 0 to 6, and every byte equals the type's low byte, so a swapped
    // or shared payload would show.
    PostBytes(channel, type,
              Bytes(static_cast<std::size_t>(type % 7), static_cast<std::uint8_t>(type)));
  }
  for (std::int32_t type = 0; type < 600; ++type) {
    QORChannelData* const message = channel.Take();
    ASSERT_NE(message, nullptr) << type;
    ASSERT_EQ(message->Type, type);
    ASSERT_EQ(PayloadOf(*message),
              Bytes(static_cast<std::size_t>(type % 7), static_cast<std::uint8_t>(type)));
    channel.MarkConsumed(message);
  }
  EXPECT_EQ(channel.Take(), nullptr);
}

TEST(Channel, EmptyPayloadCarriesNoArrayAndReadsAsAnEmptyRecord) {
  QORChannel channel;
  channel.Post(3, nullptr, 0);
  // A non-null pointer with count 0 still gets no array, because Post copies only when count > 0.
  const std::uint8_t ignored = 0x77;
  channel.Post(4, &ignored, 0);

  for (const std::int32_t type : {3, 4}) {
    QORChannelData* const message = channel.Take();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Type, type);
    EXPECT_EQ(message->Data, nullptr);
    EXPECT_EQ(message->Length, 0);

    QOROptTiny record;
    // This field shows that LoadFrom clears the record even when it is given null bytes.
    record.Add(0).SetInt32(1);
    record.LoadFrom(message->Data.get(), message->Length);
    EXPECT_EQ(record.First, nullptr);
    channel.MarkConsumed(message);
  }
}

TEST(Channel, CarriesASerialisedRecord) {
  QORChannel channel;
  {
    QOROptTiny request;
    request.Add(0).SetWideString(u"/srv/master/");
    request.Add(2).SetInt32(3);
    request.Add(4).SetByte(1);
    const QORMem bytes = request.SaveToMem();
    // The request and its buffer are destroyed when this block ends, so the received bytes can
    // only come from the channel's own copy.
    channel.Post(1, bytes.Data.get(), bytes.Length);
  }
  QORChannelData* const message = channel.Take();
  ASSERT_NE(message, nullptr);
  QOROptTiny received;
  received.LoadFrom(message->Data.get(), message->Length);
  channel.MarkConsumed(message);

  ASSERT_NE(received.Find(0), nullptr);
  EXPECT_EQ(received.Find(0)->GetWideString(), u"/srv/master/");
  EXPECT_EQ(received.Find(2)->GetInt32(), 3);
  EXPECT_EQ(received.Find(4)->GetByte(), 1);
}

TEST(Channel, DrainConsumesEverythingPending) {
  QORChannel channel;
  for (std::int32_t type = 0; type < 5; ++type) PostBytes(channel, type, {1, 2, 3});
  // The first message is taken but not marked, and Drain must still consume it along with the four
  // after it.
  ASSERT_NE(channel.Take(), nullptr);
  channel.Drain();
  EXPECT_EQ(channel.Take(), nullptr);
  PostBytes(channel, 9, {});
  ASSERT_NE(channel.Take(), nullptr);
  // The Take above leaves message 9 in place unconsumed, so this second Take returns it again.
  EXPECT_EQ(channel.Take()->Type, 9);
}

// The payload of message i: its length cycles through 0 to 96 bytes with the
// occasional large one, and every byte depends on i and its position.
Bytes PayloadFor(std::uint32_t i) {
  // Messages 999, 1999 and so on get 4096 bytes; the others get (7i) mod 97 bytes, so i = 15 gives
  // 105 mod 97 = 8.
  const std::size_t length = i % 1000 == 999 ? 4096 : (i * 7u) % 97u;
  Bytes payload(length);
  for (std::size_t j = 0; j < length; ++j) payload[j] = static_cast<std::uint8_t>(i * 31u + j);
  return payload;
}

TEST(Channel, TwoThreadsMoveEveryMessageInOrder) {
  constexpr std::uint32_t kMessages = 1'000'000;
  QORChannel channel;

  // This thread only posts, and the main thread is the only consumer, as the single-producer,
  // single-consumer channel requires.
  std::thread producer([&channel] {
    for (std::uint32_t i = 0; i < kMessages; ++i) {
      PostBytes(channel, static_cast<std::int32_t>(i), PayloadFor(i));
    }
  });

  std::uint32_t received = 0;
  // Mismatches are recorded rather than asserted, so the loop always reads all kMessages and
  // reaches join; leaving early would destroy a joinable std::thread. -1 means no mismatch.
  std::int64_t firstWrongType = -1;
  std::int64_t firstWrongPayload = -1;
  while (received < kMessages) {
    QORChannelData* const message = channel.Take();
    if (message == nullptr) {
      // An empty Take only means the producer has not posted the next message yet.
      std::this_thread::yield();
      continue;
    }
    if (firstWrongType < 0 && message->Type != static_cast<std::int32_t>(received)) {
      firstWrongType = received;
    }
    if (firstWrongPayload < 0 && PayloadOf(*message) != PayloadFor(received)) {
      firstWrongPayload = received;
    }
    channel.MarkConsumed(message);
    ++received;
  }
  producer.join();

  EXPECT_EQ(firstWrongType, -1);
  EXPECT_EQ(firstWrongPayload, -1);
  EXPECT_EQ(channel.Take(), nullptr);
}

}  // namespace
