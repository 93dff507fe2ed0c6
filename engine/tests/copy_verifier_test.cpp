// Verified copies: a copy changed between its copy and its read-back, made
// shorter or longer, is found out; a faithful one passes.
#include "engine/copy_verifier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "fs/tests/temp_tree.h"

namespace {

using qor_test::TempDir;

// Over three blocks of the verifier, so that a difference in a later block counts.
std::string Content(std::size_t size) {
  std::mt19937 random(7);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(random());
  return content;
}

// Clears the hook at the end of a test.
class VerifyHook {
 public:
  explicit VerifyHook(std::function<void(QORFileHandle)> hook) {
    QORSetVerifyTestHook(std::move(hook));
  }
  ~VerifyHook() { QORSetVerifyTestHook({}); }
  VerifyHook(const VerifyHook&) = delete;
  VerifyHook& operator=(const VerifyHook&) = delete;
};

class CopyVerifier : public testing::Test {
 protected:
  // The master and its copy, opened as the copy pass holds them at the end.
  void Place(const std::string& content) {
    temp_.MakeFile("master", content);
    temp_.MakeFile("copy", content);
    master_ = QORScopedFile(open(temp_.Native("master").c_str(), O_RDONLY | O_CLOEXEC));
    copy_ = QORScopedFile(open(temp_.Native("copy").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(master_.Valid() && copy_.Valid());
    ASSERT_EQ(lseek(master_.Get(), 0, SEEK_END), static_cast<off_t>(content.size()));
  }

  TempDir temp_;
  QORScopedFile master_;
  QORScopedFile copy_;
  QORCopyVerifier verifier_;
};

TEST_F(CopyVerifier, PassesAFaithfulCopyWhateverItsSize) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{3} << 20) + 17}) {
    SCOPED_TRACE(size);
    Place(Content(size));
    EXPECT_EQ(verifier_.Verify(master_.Get(), copy_.Get()), QORVerification::Same);
    EXPECT_EQ(verifier_.Verify(master_.Get(), copy_.Get()), QORVerification::Same) << "again";
    unlink(temp_.Native("master").c_str());
    unlink(temp_.Native("copy").c_str());
  }
}

// The copy is changed on the disk after it was made: one byte in a late
// block, one byte less, one byte more.
TEST_F(CopyVerifier, FindsACopyChangedBeforeItsReadBack) {
  const std::string content = Content((std::size_t{3} << 20) + 17);
  struct Change {
    const char* What;
    std::function<void(QORFileHandle)> Make;
  };
  const std::vector<Change> changes{
      {"a byte changed in the third block",
       [&](QORFileHandle copy) {
         const char changed = static_cast<char>(~content[(std::size_t{2} << 20) + 5]);
         ASSERT_EQ(pwrite(copy, &changed, 1, (off_t{2} << 20) + 5), 1);
       }},
      {"the last byte gone",
       [&](QORFileHandle copy) {
         ASSERT_EQ(ftruncate(copy, static_cast<off_t>(content.size() - 1)), 0);
       }},
      {"a byte more",
       [&](QORFileHandle copy) {
         ASSERT_EQ(pwrite(copy, "x", 1, static_cast<off_t>(content.size())), 1);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.What);
    Place(content);
    const VerifyHook hook(change.Make);
    EXPECT_EQ(verifier_.Verify(master_.Get(), copy_.Get()), QORVerification::Different);
    unlink(temp_.Native("master").c_str());
    unlink(temp_.Native("copy").c_str());
  }
}

// A handle that cannot be read (the system refuses a read on a descriptor
// opened for writing only) is told apart on either side.
TEST_F(CopyVerifier, TellsWhichSideCouldNotBeRead) {
  Place(Content(100));
  const QORScopedFile writeOnlyMaster(open(temp_.Native("master").c_str(), O_WRONLY | O_CLOEXEC));
  const QORScopedFile writeOnlyCopy(open(temp_.Native("copy").c_str(), O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(verifier_.Verify(writeOnlyMaster.Get(), copy_.Get()),
            QORVerification::MasterUnreadable);
  EXPECT_EQ(verifier_.Verify(master_.Get(), writeOnlyCopy.Get()), QORVerification::CopyUnreadable);
}

}  // namespace
