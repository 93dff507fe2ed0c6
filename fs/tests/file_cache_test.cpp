// A file's pages leave the system's cache once its data is on the disk, so
// that the reads that follow come from the disk.
#include "fs/file_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/tests/temp_tree.h"

namespace {

// How many of the file's pages the cache holds.
std::size_t PagesCached(int fd, std::size_t size) {
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return ~std::size_t{0};
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  std::size_t cached = ~std::size_t{0};
  if (mincore(map, size, resident.data()) == 0) {
    cached = 0;
    for (const unsigned char r : resident) cached += r & 1;
  }
  munmap(map, size);
  return cached;
}

TEST(FileCache, AFlushedFileLeavesTheCache) {
  const qor_test::TempDir temp;
  struct statfs fileSystem {};
  ASSERT_EQ(statfs(temp.Native().c_str(), &fileSystem), 0);
  if (fileSystem.f_type == TMPFS_MAGIC || fileSystem.f_type == RAMFS_MAGIC) {
    GTEST_SKIP() << "the temporary directory lives in memory";
  }
  constexpr std::size_t kSize = 4 << 20;
  temp.MakeFile("copy", std::string(kSize, 'c'));
  const QORScopedFile copy(open(temp.Native("copy").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(copy.Valid());
  ASSERT_GT(PagesCached(copy.Get(), kSize), 0u) << "just written, yet not cached";
  EXPECT_TRUE(QORFileFlushAndDropCache(copy.Get()));
  EXPECT_EQ(PagesCached(copy.Get(), kSize), 0u);
}

}  // namespace
