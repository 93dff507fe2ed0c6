#include "core/channel.h"

#include <cstring>

QORChannel::QORChannel() : Head(new QORChannelData), Tail(Head) {
  // The consumed anchor message: Take skips it, Post links after it.
  Head->Channel = this;
}

QORChannel::~QORChannel() {
  Drain();
  while (Head != nullptr) {
    QORChannelData* const next = Head->Next.load(std::memory_order_acquire);
    delete Head;
    Head = next;
  }
}

void QORChannel::Post(std::int32_t type, const std::uint8_t* bytes, std::int32_t count) {
  auto message = std::make_unique<QORChannelData>();
  message->Channel = this;
  message->Type = type;
  if (count > 0 && bytes != nullptr) {
    message->Data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(count));
    std::memcpy(message->Data.get(), bytes, static_cast<std::size_t>(count));
    message->Length = count;
  }
  // The release store publishes every field written above to the consumer.
  QORChannelData* const published = message.release();
  Tail->Next.store(published, std::memory_order_release);
  Tail = published;
}

QORChannelData* QORChannel::Take() {
  while (Head->Type == QORChannelData::kConsumed) {
    QORChannelData* const next = Head->Next.load(std::memory_order_acquire);
    // The newest message stays even when consumed: the producer may still link to it.
    if (next == nullptr) return nullptr;
    delete Head;
    Head = next;
  }
  return Head;
}

void QORChannel::MarkConsumed(QORChannelData* message) {
  if (message != nullptr) message->Type = QORChannelData::kConsumed;
}

void QORChannel::Drain() {
  while (QORChannelData* const message = Take()) MarkConsumed(message);
}
