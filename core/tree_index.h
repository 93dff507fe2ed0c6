// Radix tree from 32-bit keys to pointers, fan-out 256, growing upward one level
// at a time. Owns its nodes, never the values stored in them.
#pragma once

#include <cstdint>

class QORTreeIndexFixed {
 public:
  static constexpr std::int32_t kBits = 8;
  static constexpr std::int32_t kFanout = 1 << kBits;
  static constexpr std::int32_t kKeyMask = kFanout - 1;

  QORTreeIndexFixed();
  ~QORTreeIndexFixed();
  QORTreeIndexFixed(const QORTreeIndexFixed&) = delete;
  QORTreeIndexFixed& operator=(const QORTreeIndexFixed&) = delete;

  void Insert(std::uint32_t key, void* value);
  void* Lookup(std::uint32_t key) const;
  // Back to one level and an empty top node; the values are not freed.
  void Reset();

  std::int32_t Levels() const { return levels_; }
  std::uint64_t Capacity() const { return capacity_; }

 private:
  struct Node;
  // Frees every node under node, which lies levelsBelow levels above the value slots.
  static void FreeChildren(Node* node, std::int32_t levelsBelow);

  Node* rootNode_;
  std::int32_t levels_ = 1;
  std::uint64_t capacity_ = kFanout;
};
