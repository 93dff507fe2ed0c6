#include "fs/dir_relation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fs/tests/temp_tree.h"

namespace {

using qor_test::TempDir;

// Runs the comparison from inside the temporary directory, so relative
// paths are tested as the command line gives them.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::u16string& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(std::filesystem::path(path));
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(DirRelation, ComparesDirectoriesNotTexts) {
  TempDir temp;
  temp.MakeDir("m");
  temp.MakeDir("m/sub");
  temp.MakeDir("m/sub/deep");
  temp.MakeDir("m2");
  temp.MakeDir("r");
  const ScopedWorkingDirectory inside(temp.Wide());

  struct Case {
    std::string First;
    std::string Second;
    QORDirRelation Expected;
  };
  // Written with '/', which Windows takes as a separator too.
  const std::string m = temp.Text("m");
  std::vector<Case> cases = {
      {m, m, QORDirRelation::Same},
      {m, m + "//", QORDirRelation::Same},
      {m, "./m", QORDirRelation::Same},
      {m, "m", QORDirRelation::Same},
      {m, m + "/sub/..", QORDirRelation::Same},
      {m, m + "/.", QORDirRelation::Same},
      {m, m + "/sub", QORDirRelation::SecondInsideFirst},
      {m + "/sub/deep", "m", QORDirRelation::FirstInsideSecond},
      {m, temp.Text("m2"), QORDirRelation::Unrelated},
      {m, temp.Text("r"), QORDirRelation::Unrelated},
      // Paths a job would create first.
      {m, m + "/new/newer", QORDirRelation::SecondInsideFirst},
      {m, m + "/new/../sub", QORDirRelation::SecondInsideFirst},
      {m + "/new", m + "/new/", QORDirRelation::Same},
      {m + "/new", temp.Text("r/new"), QORDirRelation::Unrelated},
      {temp.Text("r/new"), "/", QORDirRelation::FirstInsideSecond},
  };
#ifdef _WIN32
  // Names without case, as the file systems of Windows keep them.
  cases.push_back({m, temp.Text("M/SUB/.."), QORDirRelation::Same});
  cases.push_back({m + "/New", m + "/NEW/", QORDirRelation::Same});
#endif
  if (std::string why; qor_test::CanMakeLinks(&why)) {
    temp.MakeLink("link-to-m", "m");
    temp.MakeLink("r/link-to-m", "../m");
    cases.insert(cases.end(),
                 {{m, temp.Text("link-to-m"), QORDirRelation::Same},
                  {m, temp.Text("r/link-to-m/"), QORDirRelation::Same},
                  {m, temp.Text("link-to-m/sub/deep"), QORDirRelation::SecondInsideFirst},
                  {temp.Text("r"), temp.Text("r/link-to-m"), QORDirRelation::Unrelated}});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(QORRelateDirectories(QORFromNativeName(c.First), QORFromNativeName(c.Second)),
              c.Expected)
        << c.First << " | " << c.Second;
  }
}

TEST(DirRelation, APathNoSystemCallCouldTakeIsUnresolvable) {
  TempDir temp;
  std::u16string withNul = temp.Wide();
  withNul.push_back(u'\0');
  EXPECT_EQ(QORRelateDirectories(temp.Wide(), withNul), QORDirRelation::Unresolvable);
}

TEST(DirRelation, RelativePathsAreJoinedToTheCurrentDirectory) {
  TempDir temp;
  const ScopedWorkingDirectory inside(temp.Wide());
  EXPECT_EQ(QORMakeAbsolute(qor_test::Separated(u"rel/a")), temp.Wide("rel/a"));
  EXPECT_EQ(QORMakeAbsolute(u""), u"");
#ifdef _WIN32
  EXPECT_EQ(QORMakeAbsolute(u"C:\\x\\..\\y"), u"C:\\x\\..\\y");
  const std::u16string drive = temp.Wide().substr(0, 2);
  EXPECT_EQ(QORMakeAbsolute(drive + u"rel"), temp.Wide("rel"));  // that drive's directory
  EXPECT_EQ(QORMakeAbsolute(u"\\top"), drive + u"\\top");        // that drive's root
#else
  EXPECT_EQ(QORMakeAbsolute(u"/x/../y"), u"/x/../y");
#endif
}

#ifdef _WIN32
// The directory a path leads to on disk, as the system names it: "." and ".."
// and repeated separators gone, a separator at the end, nothing for what is
// not there. (Links are followed too, where links can be made.)
TEST(DirRelation, AResolvedPathIsTheSystemsOwnName) {
  TempDir temp;
  temp.MakeDir("deep");
  temp.MakeDir("deep/target");
  std::u16string withNul = temp.Wide("deep");
  withNul.push_back(u'\0');
  const std::u16string base = QORResolvedPath(temp.Wide());
  ASSERT_TRUE(base.ends_with(u"\\"));
  EXPECT_FALSE(base.starts_with(u"\\\\?\\"));
  const struct {
    std::u16string Path;
    std::u16string Resolved;
  } kCases[] = {
      {temp.Wide("deep/target/.."), base + u"deep\\"},
      {temp.Wide("deep//target/."), base + u"deep\\target\\"},
      {temp.Wide("DEEP/Target"), base + u"deep\\target\\"},  // the names as they are on disk
      {temp.Wide("missing"), u""},
      {withNul, u""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QORResolvedPath(c.Path), c.Resolved) << qor_test::Slashed(c.Path);
  }
}
#else
// The directory a path leads to on disk: ".." after a link leads to the
// link target's parent, not to the parent in the text.
TEST(DirRelation, AResolvedPathFollowsLinksAndDots) {
  TempDir temp;
  temp.MakeDir("deep");
  temp.MakeDir("deep/target");
  temp.MakeDir("side");
  temp.MakeLink("side/link", "../deep/target");
  std::u16string withNul = temp.Wide("deep");
  withNul.push_back(u'\0');
  const std::u16string base = QORResolvedPath(temp.Wide());  // the folder itself, resolved
  ASSERT_TRUE(base.ends_with(u"/"));
  const struct {
    std::u16string Path;
    std::u16string Resolved;
  } kCases[] = {
      {temp.Wide("side/link/.."), base + u"deep/"},
      {temp.Wide("side//link/."), base + u"deep/target/"},
      {temp.Wide("deep/target/../../side/"), base + u"side/"},
      {u"/", u"/"},
      {temp.Wide("missing"), u""},
      {withNul, u""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(QORResolvedPath(c.Path), c.Resolved) << QORToNativeName(c.Path);
  }
}
#endif

TEST(DirRelation, AbsolutePaths) {
  EXPECT_FALSE(QORIsAbsolutePath(u""));
  EXPECT_FALSE(QORIsAbsolutePath(u"rel/a"));
  EXPECT_FALSE(QORIsAbsolutePath(u"./a"));
  EXPECT_FALSE(QORIsAbsolutePath(u"~/a"));
#ifdef _WIN32
  for (const char16_t* path : {u"C:\\", u"c:/data", u"\\\\server\\share", u"\\\\?\\C:\\x"}) {
    EXPECT_TRUE(QORIsAbsolutePath(path)) << qor_test::Slashed(path);
  }
  for (const char16_t* path : {u"C:", u"C:rel", u"\\rooted", u"/rooted", u"rel\\a"}) {
    EXPECT_FALSE(QORIsAbsolutePath(path)) << qor_test::Slashed(path);
  }
#else
  EXPECT_TRUE(QORIsAbsolutePath(u"/"));
  EXPECT_TRUE(QORIsAbsolutePath(u"/data/x"));
#endif
}

}  // namespace
