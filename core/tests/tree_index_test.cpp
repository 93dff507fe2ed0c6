/*
 * Tests QORTreeIndexFixed, the radix index from 32-bit keys to pointers. A new index has one level
 * of 256 slots, and inserting a larger key adds levels until the key fits. Lookups at or past
 * capacity return null without growing the index, and Reset returns it to one empty level. A
 * randomised run is checked against std::map as a model.
 */
#include "core/tree_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kMaxKey = 0xFFFFFFFFu;

// Distinct addresses to store as values; the index never looks behind them.
struct Values {
  // Sixteen ints give sixteen distinct addresses for the index to store and compare.
  std::vector<int> Slots = std::vector<int>(16);
  void* operator[](std::size_t i) { return &Slots[i]; }
};

TEST(TreeIndex, NewIndexHoldsNothing) {
  QORTreeIndexFixed index;
  // A new index has one level of 256 slots.
  EXPECT_EQ(index.Levels(), 1);
  EXPECT_EQ(index.Capacity(), 256u);
  // Keys past the 256 capacity return null without growing the index.
  for (const std::uint32_t key : {0u, 1u, 255u, 256u, 65'536u, 16'777'216u, kMaxKey}) {
    EXPECT_EQ(index.Lookup(key), nullptr) << key;
  }
}

TEST(TreeIndex, GrowsOneLevelPerByteOfTheLargestKey) {
  // Each level adds 8 key bits. 255 fits in one level, 256 needs two (capacity 65,536), and
  // 16,777,216 needs four, whose capacity of 2^32 fits only in 64 bits.
  const struct {
    std::uint32_t Key;
    std::int32_t Levels;
    std::uint64_t Capacity;
  } cases[] = {
      {0, 1, 256},
      {255, 1, 256},
      {256, 2, 65'536},
      {65'535, 2, 65'536},
      {65'536, 3, 16'777'216},
      {70'000, 3, 16'777'216},
      {16'777'215, 3, 16'777'216},
      {16'777'216, 4, 4'294'967'296},
      {kMaxKey, 4, 4'294'967'296},
  };
  for (const auto& c : cases) {
    Values values;
    QORTreeIndexFixed index;
    index.Insert(7, values[0]);  // stored before the growth
    index.Insert(200, values[1]);
    // Inserting the large key adds levels above the node holding 7 and 200; those keys stay
    // reachable because each old top node becomes slot 0 of the new top.
    index.Insert(c.Key, values[2]);
    EXPECT_EQ(index.Levels(), c.Levels) << c.Key;
    EXPECT_EQ(index.Capacity(), c.Capacity) << c.Key;
    EXPECT_EQ(index.Lookup(c.Key), values[2]) << c.Key;
    EXPECT_EQ(index.Lookup(7), values[0]) << c.Key;
    EXPECT_EQ(index.Lookup(200), values[1]) << c.Key;
    // Flipping the lowest bit gives a neighbouring key that was never inserted.
    EXPECT_EQ(index.Lookup(c.Key ^ 1), nullptr) << c.Key;
  }
}

TEST(TreeIndex, KeysSharingALowByteStayApartAcrossGrowth) {
  Values values;
  QORTreeIndexFixed index;
  index.Insert(0, values[0]);
  index.Insert(256, values[1]);  // same low byte, next node
  index.Insert(70'000, values[2]);
  index.Insert(0x01000000u, values[3]);  // 4 levels: only its top digit is non-zero
  index.Insert(0x01000100u, values[4]);
  index.Insert(kMaxKey, values[5]);

  EXPECT_EQ(index.Lookup(0), values[0]);
  EXPECT_EQ(index.Lookup(256), values[1]);
  EXPECT_EQ(index.Lookup(70'000), values[2]);
  EXPECT_EQ(index.Lookup(0x01000000u), values[3]);
  EXPECT_EQ(index.Lookup(0x01000100u), values[4]);
  EXPECT_EQ(index.Lookup(kMaxKey), values[5]);
  // Each absent key shares some digits with a stored key but differs in at least one.
  for (const std::uint32_t absent :
       {1u, 512u, 65'536u, 0x00010000u, 0x02000000u, 0xFF000000u, 0xFFFFFF00u, 0x00FFFFFFu}) {
    EXPECT_EQ(index.Lookup(absent), nullptr) << absent;
  }
}

TEST(TreeIndex, KeysAtOrAboveCapacityAreAbsentEvenWhenTheirLowDigitsMatch) {
  Values values;
  QORTreeIndexFixed index;
  index.Insert(0, values[0]);
  index.Insert(1, values[1]);
  // 256 and 257 are past the capacity of 256, even though their low bytes match the stored keys 0
  // and 1.
  EXPECT_EQ(index.Lookup(256), nullptr);
  EXPECT_EQ(index.Lookup(257), nullptr);
  EXPECT_EQ(index.Lookup(kMaxKey - 254), nullptr);  // low byte 1

  index.Insert(300, values[2]);
  EXPECT_EQ(index.Capacity(), 65'536u);
  EXPECT_EQ(index.Lookup(65'536), nullptr);
  EXPECT_EQ(index.Lookup(65'536 + 300), nullptr);
  EXPECT_EQ(index.Levels(), 2);  // a lookup never grows the index
}

TEST(TreeIndex, InsertReplacesTheValueUnderAKey) {
  Values values;
  QORTreeIndexFixed index;
  index.Insert(70'000, values[0]);
  index.Insert(70'000, values[1]);
  EXPECT_EQ(index.Lookup(70'000), values[1]);
  // Storing nullptr makes the key read as absent.
  index.Insert(70'000, nullptr);
  EXPECT_EQ(index.Lookup(70'000), nullptr);
}

TEST(TreeIndex, ResetReturnsToOneEmptyLevel) {
  Values values;
  QORTreeIndexFixed index;
  for (const std::uint32_t key : {0u, 255u, 256u, 70'000u, 0x01000000u, kMaxKey}) {
    index.Insert(key, values[0]);
  }
  ASSERT_EQ(index.Levels(), 4);
  // Reset frees every node below the top and empties the top node, keeping the object usable.
  index.Reset();
  EXPECT_EQ(index.Levels(), 1);
  EXPECT_EQ(index.Capacity(), 256u);
  for (const std::uint32_t key : {0u, 255u, 256u, 70'000u, 0x01000000u, kMaxKey}) {
    EXPECT_EQ(index.Lookup(key), nullptr) << key;
  }
  index.Insert(256, values[1]);
  EXPECT_EQ(index.Levels(), 2);
  EXPECT_EQ(index.Lookup(256), values[1]);
  EXPECT_EQ(index.Lookup(0), nullptr);  // the old top node's slot 0 was emptied
  index.Reset();
  // Resetting twice in a row is allowed.
  index.Reset();
  EXPECT_EQ(index.Lookup(256), nullptr);
}

TEST(TreeIndex, AgreesWithAMapOverRandomKeys) {
  // A fixed seed makes every run use the same keys.
  std::mt19937 random(20240613);
  std::uniform_int_distribution<std::uint32_t> anyKey;
  std::vector<int> targets(5000);
  std::map<std::uint32_t, void*> model;
  QORTreeIndexFixed index;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // Keys of every width, so the index grows through each level.
      const std::uint32_t key = anyKey(random) >> (8 * (i % 4));
      index.Insert(key, &targets[i]);
      model[key] = &targets[i];
    }
    // Every stored key must map to its latest value, matching how the map overwrites.
    for (const auto& [key, value] : model) ASSERT_EQ(index.Lookup(key), value) << key;
    for (int probe = 0; probe < 5000; ++probe) {
      const std::uint32_t key = anyKey(random) >> (8 * (probe % 4));
      const auto found = model.find(key);
      // Random probes, most of them absent keys, must agree with the model.
      ASSERT_EQ(index.Lookup(key), found == model.end() ? nullptr : found->second) << key;
    }
    // The second round checks that the index works again after Reset.
    index.Reset();
    model.clear();
  }
}

}  // namespace
