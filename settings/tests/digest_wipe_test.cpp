// Looks at the successor table's memory at the moment it is released. The
// global array allocation functions are replaced (in this executable only) so
// that the allocation of the table's size can be watched until its release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "settings/digest.h"

namespace {

constexpr std::size_t kTableBytes = QORCrypt::kTableEntries * sizeof(std::uint32_t);

bool watching = false;
const unsigned char* watched = nullptr;
bool releasedAsZeros = false;

bool AllZero(const unsigned char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

}  // namespace

void* operator new[](std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  if (watching && size == kTableBytes) watched = static_cast<const unsigned char*>(memory);
  return memory;
}

void operator delete[](void* memory) noexcept {
  if (memory != nullptr && memory == watched) {
    releasedAsZeros = AllZero(watched, kTableBytes);
    watched = nullptr;
  }
  std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept { operator delete[](memory); }

namespace {

TEST(DigestWipeTest, TheTableReadsAsZerosWhenItIsReleased) {
  {
    watching = true;
    QORCrypt crypt;
    crypt.Setup(0x01234567, 0x89ABCDEF, 0x3FFE);
    watching = false;
    ASSERT_NE(watched, nullptr);
    EXPECT_FALSE(AllZero(watched, kTableBytes));
  }
  EXPECT_EQ(watched, nullptr);
  EXPECT_TRUE(releasedAsZeros);
}

}  // namespace
