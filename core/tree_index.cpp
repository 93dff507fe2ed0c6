#include "core/tree_index.h"

#include <array>

// A slot holds a child Node* on the levels above the last and a stored value on the last.
struct QORTreeIndexFixed::Node {
  std::array<void*, kFanout> Slots{};
};

namespace {

constexpr std::uint64_t CapacityFor(std::int32_t levels) {
  return std::uint64_t{1} << (levels * QORTreeIndexFixed::kBits);
}

// The digit of key that selects a slot at depth (0 = top) in a tree of levels levels.
constexpr std::size_t Digit(std::uint32_t key, std::int32_t levels, std::int32_t depth) {
  const auto shift = static_cast<std::uint32_t>((levels - 1 - depth) * QORTreeIndexFixed::kBits);
  return (key >> shift) & QORTreeIndexFixed::kKeyMask;
}

}  // namespace

QORTreeIndexFixed::QORTreeIndexFixed() : rootNode_(new Node) {}

QORTreeIndexFixed::~QORTreeIndexFixed() {
  Reset();
  delete rootNode_;
}

void QORTreeIndexFixed::Insert(std::uint32_t key, void* value) {
  // Grow upward: the old top becomes slot 0 of the new one, so stored keys stay reachable.
  while (key >= capacity_) {
    auto* const top = new Node;
    top->Slots[0] = rootNode_;
    rootNode_ = top;
    ++levels_;
    capacity_ = CapacityFor(levels_);
  }
  Node* node = rootNode_;
  for (std::int32_t depth = 0; depth < levels_ - 1; ++depth) {
    void*& slot = node->Slots[Digit(key, levels_, depth)];
    if (slot == nullptr) slot = new Node;
    node = static_cast<Node*>(slot);
  }
  node->Slots[key & kKeyMask] = value;
}

void* QORTreeIndexFixed::Lookup(std::uint32_t key) const {
  if (key >= capacity_) return nullptr;
  const Node* node = rootNode_;
  for (std::int32_t depth = 0; depth < levels_ - 1; ++depth) {
    node = static_cast<const Node*>(node->Slots[Digit(key, levels_, depth)]);
    if (node == nullptr) return nullptr;
  }
  return node->Slots[key & kKeyMask];
}

void QORTreeIndexFixed::FreeChildren(Node* node, std::int32_t levelsBelow) {
  if (levelsBelow == 0) return;  // its slots hold values, which are never followed
  for (void*& slot : node->Slots) {
    if (slot == nullptr) continue;
    auto* const child = static_cast<Node*>(slot);
    FreeChildren(child, levelsBelow - 1);
    delete child;
    slot = nullptr;
  }
}

void QORTreeIndexFixed::Reset() {
  FreeChildren(rootNode_, levels_ - 1);
  rootNode_->Slots.fill(nullptr);
  levels_ = 1;
  capacity_ = CapacityFor(levels_);
}
