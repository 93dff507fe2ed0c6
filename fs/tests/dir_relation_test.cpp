#include "fs/dir_relation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fs/tests/temp_tree.h"

namespace {

using qor_test::TempDir;

// Runs the comparison from inside the temporary directory, so relative
// paths are tested as the command line gives them.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& path) : previous_(getcwd(nullptr, 0)) {
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~ScopedWorkingDirectory() {
    EXPECT_EQ(chdir(previous_), 0);
    free(previous_);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  char* previous_;
};

TEST(DirRelation, ComparesDirectoriesNotTexts) {
  TempDir temp;
  temp.MakeDir("m");
  temp.MakeDir("m/sub");
  temp.MakeDir("m/sub/deep");
  temp.MakeDir("m2");
  temp.MakeDir("r");
  temp.MakeLink("link-to-m", "m");
  temp.MakeLink("r/link-to-m", "../m");
  const ScopedWorkingDirectory inside(temp.Native());

  struct Case {
    std::string first;
    std::string second;
    QORDirRelation expected;
  };
  const std::string m = temp.Native("m");
  const Case cases[] = {
      {m, m, QORDirRelation::Same},
      {m, m + "//", QORDirRelation::Same},
      {m, "./m", QORDirRelation::Same},
      {m, "m", QORDirRelation::Same},
      {m, m + "/sub/..", QORDirRelation::Same},
      {m, m + "/.", QORDirRelation::Same},
      {m, temp.Native("link-to-m"), QORDirRelation::Same},
      {m, temp.Native("r/link-to-m/"), QORDirRelation::Same},
      {m, m + "/sub", QORDirRelation::SecondInsideFirst},
      {m, temp.Native("link-to-m/sub/deep"), QORDirRelation::SecondInsideFirst},
      {m + "/sub/deep", "m", QORDirRelation::FirstInsideSecond},
      {m, temp.Native("m2"), QORDirRelation::Unrelated},
      {m, temp.Native("r"), QORDirRelation::Unrelated},
      {temp.Native("r"), temp.Native("r/link-to-m"), QORDirRelation::Unrelated},
      // Paths a job would create first.
      {m, m + "/new/newer", QORDirRelation::SecondInsideFirst},
      {m, m + "/new/../sub", QORDirRelation::SecondInsideFirst},
      {m + "/new", m + "/new/", QORDirRelation::Same},
      {m + "/new", temp.Native("r/new"), QORDirRelation::Unrelated},
      {temp.Native("r/new"), "/", QORDirRelation::FirstInsideSecond},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QORRelateDirectories(QORFromNativeName(c.first), QORFromNativeName(c.second)),
              c.expected)
        << c.first << " | " << c.second;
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
  const ScopedWorkingDirectory inside(temp.Native());
  EXPECT_EQ(QORMakeAbsolute(u"rel/a"), QORFromNativeName(temp.Native("rel/a")));
  EXPECT_EQ(QORMakeAbsolute(u"/x/../y"), u"/x/../y");
  EXPECT_EQ(QORMakeAbsolute(u""), u"");
}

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

TEST(DirRelation, AbsolutePaths) {
  EXPECT_TRUE(QORIsAbsolutePath(u"/"));
  EXPECT_TRUE(QORIsAbsolutePath(u"/data/x"));
  EXPECT_FALSE(QORIsAbsolutePath(u""));
  EXPECT_FALSE(QORIsAbsolutePath(u"rel/a"));
  EXPECT_FALSE(QORIsAbsolutePath(u"./a"));
  EXPECT_FALSE(QORIsAbsolutePath(u"~/a"));
}

}  // namespace
