#include "core/channel.h"

#include <cstring>

QORChannel::QORChannel() : head_(new QORChannelData), tail_(head_) {
  // The consumed anchor message: Take skips it, Post links after it.
  head_->Channel = this;
}

QORChannel::~QORChannel() {
  Drain();
  while (head_ != nullptr) {
    QORChannelData* const next = head_->Next.load(std::memory_order_acquire);
    delete head_;
    head_ = next;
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
  tail_->Next.store(published, std::memory_order_release);
  tail_ = published;
}

QORChannelData* QORChannel::Take() {
  while (head_->Type == QORChannelData::kConsumed) {
    QORChannelData* const next = head_->Next.load(std::memory_order_acquire);
    // The newest message stays even when consumed: the producer may still link to it.
    if (next == nullptr) return nullptr;
    delete head_;
    head_ = next;
  }
  return head_;
}

void QORChannel::MarkConsumed(QORChannelData* message) {
  if (message != nullptr) message->Type = QORChannelData::kConsumed;
}

void QORChannel::Drain() {
  while (QORChannelData* const message = Take()) MarkConsumed(message);
}
