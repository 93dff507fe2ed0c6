// QORCrypt: the keyed digest that seals the settings file.
//
// The key is never stored: Setup rebuilds it every time from a generator with
// a fixed start value. It is a table that links all 65536 16-bit values into a
// single cycle; Mix replaces pairs of bytes, read as one 16-bit value, by that
// value's successor. A digest of length L keeps 2L bytes of state, the chain
// value (first L bytes) followed by the block being filled (last L bytes):
//   chained mode  chain = first half of Mix(chain + block), block after block;
//   summed mode   chain = bytewise sum, modulo 256, of Mix(block) over all blocks.
// A last partial block is padded with zeros; no length is added, so trailing
// zero bytes up to a whole block do not change the digest.
//
// Calling order: Setup, then for each digest Prepare, one or more calls of one
// update operation, Final.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

class QORCrypt {
 public:
  static constexpr std::uint32_t kTableEntries = 65536;

  QORCrypt() = default;
  // Overwrites the whole table with zeros before releasing it.
  ~QORCrypt();
  QORCrypt(const QORCrypt&) = delete;
  QORCrypt& operator=(const QORCrypt&) = delete;

  // Builds the table from the generator's start value, given as the three parts
  // of an 80-bit extended number: significand low and high halves, sign and exponent.
  void Setup(std::uint32_t low, std::uint32_t high, std::uint16_t signExponent);

  // Starts a new digest of digestLength bytes (the settings file uses 16); a
  // length below 1 is taken as 1, since an empty block could never fill.
  void Prepare(std::int32_t digestLength);
  // Bytes fed outside an open digest (before Prepare or after Final) are ignored.
  void UpdateChained(std::span<const std::uint8_t> bytes);
  void UpdateSummed(std::span<const std::uint8_t> bytes);
  // Closes the digest and hands out its state buffer of 2L bytes; the first L
  // bytes are the digest, the rest are zero. Null when no digest is open.
  std::unique_ptr<std::uint8_t[]> Final();

  // The pair-substitution network over bytes.size() bytes. Needs Setup.
  void Mix(std::span<std::uint8_t> bytes) const;

  // The value that follows value in the cycle. Needs Setup.
  std::uint16_t Successor(std::uint16_t value) const {
    return static_cast<std::uint16_t>(table_[value] & 0xFFFF);
  }

 private:
  enum class Mode { Summed, Chained };

  void LinkRingInOrder();
  // Exchanges the places of values a and b in the ring.
  void ExchangeInRing(std::uint16_t a, std::uint16_t b);
  std::uint16_t Predecessor(std::uint16_t value) const {
    return static_cast<std::uint16_t>(table_[value] >> 16);
  }
  void Link(std::uint16_t from, std::uint16_t to);

  void Update(std::span<const std::uint8_t> bytes, Mode mode);
  // Runs the full block area through the network as the current mode says.
  void ProcessBlock();

  // Entry v: low 16 bits the successor of v, high 16 bits its predecessor.
  std::unique_ptr<std::uint32_t[]> table_;
  // Chain value (first digestLength_ bytes) then block area (next digestLength_).
  std::unique_ptr<std::uint8_t[]> state_;
  std::int32_t digestLength_ = 0;
  std::int32_t fill_ = 0;
  Mode mode_ = Mode::Chained;
};
