/*
 * Builds the keyed digest's successor table and runs the digest over it. Setup links the 65536
 * values into the cycle 0, 1, ..., 65535 and then exchanges places as drawn, which keeps a single
 * cycle. Update fills the block half of the state buffer and hands each full block to
 * ProcessBlock. Final pads the last block and gives the buffer away.
 */
#include "settings/digest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "settings/digest_generator.h"
#include "settings/extended_precision.h"
#include "settings/secure_zero.h"

QORCrypt::~QORCrypt() {
  if (table_) QORSecureZero(table_.get(), kTableEntries * sizeof table_[0]);
}

// Sets only from's successor half and to's predecessor half. The other halves of both entries stay
// as they were.
void QORCrypt::Link(std::uint16_t from, std::uint16_t to) {
  table_[from] = (table_[from] & 0xFFFF0000u) | to;
  table_[to] = (table_[to] & 0x0000FFFFu) | (std::uint32_t{from} << 16);
}

// Entry 0 gets successor 1 and predecessor 65535, and entry 65535 gets successor 0, closing the
// ring.
void QORCrypt::LinkRingInOrder() {
  for (std::uint32_t v = 0; v < kTableEntries; ++v) {
    const std::uint32_t successor = (v + 1) % kTableEntries;
    const std::uint32_t predecessor = (v + kTableEntries - 1) % kTableEntries;
    table_[v] = successor | (predecessor << 16);
  }
}

void QORCrypt::ExchangeInRing(std::uint16_t a, std::uint16_t b) {
  if (a == b) return;
  // Neighbours take their own path, because the general four links would make a its own successor.
  // The swap puts b right after a.
  if (Predecessor(a) == b) std::swap(a, b);
  if (Successor(a) == b) {
    // ... p, a, b, s ...  becomes  ... p, b, a, s ...
    const std::uint16_t p = Predecessor(a);
    const std::uint16_t s = Successor(b);
    Link(p, b);
    Link(b, a);
    Link(a, s);
    return;
  }
  // ... pa, a, sa ... pb, b, sb ...  becomes  ... pa, b, sa ... pb, a, sb ...
  const std::uint16_t pa = Predecessor(a);
  const std::uint16_t sa = Successor(a);
  const std::uint16_t pb = Predecessor(b);
  const std::uint16_t sb = Successor(b);
  Link(pb, a);
  Link(a, sb);
  Link(pa, b);
  Link(b, sa);
}

void QORCrypt::Setup(std::uint32_t low, std::uint32_t high, std::uint16_t signExponent) {
  // All draws first: the generator's chain of divisions then runs without a break.
  const std::vector<std::uint16_t> partners =
      QORDrawExchangePartners<QORExtended>({low, high, signExponent});
  // Allocated once and reused by later calls; LinkRingInOrder writes every entry before any is
  // read.
  if (!table_) table_ = std::make_unique_for_overwrite<std::uint32_t[]>(kTableEntries);
  LinkRingInOrder();
  for (std::uint32_t i = 0; i < partners.size(); ++i)
    ExchangeInRing(static_cast<std::uint16_t>(i), partners[i]);
}

void QORCrypt::Mix(std::span<std::uint8_t> bytes) const {
  const std::size_t n = bytes.size();
  // Byte i is paired with byte i + d, wrapping past the end, and d doubles each round. So n = 3
  // pairs (0,1) and (2,0), then (0,2) and (1,0), and a single byte stays as it is.
  for (std::size_t d = 1; d < n; d *= 2) {
    for (std::size_t start = 0; start < n; start += 2 * d) {
      const std::size_t end = std::min(start + d, n);
      for (std::size_t i = start; i < end; ++i) {
        std::size_t j = i + d;
        // i < n and d < n keep j below 2n, so one subtraction brings it into range.
        if (j >= n) j -= n;
        const auto pair = static_cast<std::uint16_t>(bytes[j] << 8 | bytes[i]);
        const std::uint16_t next = Successor(pair);
        bytes[i] = static_cast<std::uint8_t>(next & 0xFF);
        bytes[j] = static_cast<std::uint8_t>(next >> 8);
      }
    }
  }
}

void QORCrypt::Prepare(std::int32_t digestLength) {
  digestLength_ = std::max<std::int32_t>(digestLength, 1);
  // Zero-filled, so the chain starts at zero and any earlier unfinished state is dropped.
  state_ = std::make_unique<std::uint8_t[]>(2 * static_cast<std::size_t>(digestLength_));
  fill_ = 0;
}

void QORCrypt::ProcessBlock() {
  const std::size_t length = static_cast<std::size_t>(digestLength_);
  std::uint8_t* const chain = state_.get();
  std::uint8_t* const block = chain + length;
  if (mode_ == Mode::Chained) {
    // The block half is mixed too, but the next block's bytes overwrite it, or Final clears it.
    Mix({chain, 2 * length});
    return;
  }
  Mix({block, length});
  for (std::size_t k = 0; k < length; ++k)
    chain[k] = static_cast<std::uint8_t>(chain[k] + block[k]);
}

void QORCrypt::Update(std::span<const std::uint8_t> bytes, Mode mode) {
  if (!state_) return;
  // Set on each call, so the mode of the last update also processes Final's padded block.
  mode_ = mode;
  std::uint8_t* const block = state_.get() + digestLength_;
  while (!bytes.empty()) {
    const std::size_t take =
        std::min(static_cast<std::size_t>(digestLength_ - fill_), bytes.size());
    std::memcpy(block + fill_, bytes.data(), take);
    fill_ += static_cast<std::int32_t>(take);
    bytes = bytes.subspan(take);
    if (fill_ == digestLength_) {
      ProcessBlock();
      fill_ = 0;
    }
  }
}

void QORCrypt::UpdateChained(std::span<const std::uint8_t> bytes) { Update(bytes, Mode::Chained); }

void QORCrypt::UpdateSummed(std::span<const std::uint8_t> bytes) { Update(bytes, Mode::Summed); }

std::unique_ptr<std::uint8_t[]> QORCrypt::Final() {
  if (!state_) return nullptr;
  std::uint8_t* const block = state_.get() + digestLength_;
  // Without pending bytes nothing is processed, so a digest fed no bytes stays all zero.
  if (fill_ > 0) {
    std::memset(block + fill_, 0, static_cast<std::size_t>(digestLength_ - fill_));
    ProcessBlock();
    fill_ = 0;
  }
  std::memset(block, 0, static_cast<std::size_t>(digestLength_));
  // Leaves state_ null, so later updates are ignored and Final returns null until Prepare.
  return std::move(state_);
}
