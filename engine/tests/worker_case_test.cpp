// Jobs that ignore case, end to end on the real worker thread: names that
// differ only in case pair by their text whatever order the file systems list
// them in, a copy below a directory spelled otherwise in the mirror goes below
// the mirror's spelling, and nothing but case is ignored.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/tests/worker_harness.h"

namespace {

namespace fs = std::filesystem;
using qor_test::LogLines;
using qor_test::Report;

// Names in the order the file system lists them.
std::vector<std::string> Listing(const fs::path& directory) {
  std::vector<std::string> names;
  DIR* const listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

// Makes the entries in the order given: "name/" is a directory, "name=content"
// a file.
void Build(const fs::path& root, const std::vector<std::string>& entries) {
  fs::create_directories(root);
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      fs::create_directory(root / entry);
    } else {
      qor_test::WriteFile(root / entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
}

// A place where a directory lists its entries in the order they were made
// (tmpfs does; ext4 lists them by a hash of the name, alike in every
// directory), so that two trees can list the same names in different orders.
// The system's temporary directory when there is none.
const fs::path& CreationOrderBase(bool* found) {
  static bool shows = false;
  static const fs::path base = [] {
    for (const fs::path& candidate : {fs::temp_directory_path(), fs::path("/dev/shm")}) {
      try {
        const qor_test::TempDir probe(candidate);
        Build(probe / "one", {"A=", "a="});
        Build(probe / "two", {"a=", "A="});
        if (Listing(probe / "one") != Listing(probe / "two")) {
          shows = true;
          return candidate;
        }
      } catch (const std::exception&) {
        // not writable: try the next place
      }
    }
    return fs::temp_directory_path();
  }();
  *found = shows;
  return base;
}

// Every entry below root by relative name: a file's content, "/" for a directory.
std::map<std::string, std::string> Contents(const fs::path& root) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    contents[name] = entry.is_directory() ? "/" : qor_test::ReadFile(entry.path());
  }
  return contents;
}

class CaseTest : public testing::Test {
 protected:
  CaseTest() : temp_(CreationOrderBase(&creationOrderShows_)) {}

  static QORJobRequest Request(const fs::path& master, const fs::path& mirror,
                               std::int32_t compareType = CompareSize) {
    return {.MasterDir = qor_test::RootOf(master),
            .MirrorDir = qor_test::RootOf(mirror),
            .CompareType = compareType,
            .CaseSensitive = false,
            .DosTime = false,
            .Exclusions = {},
            .MaxDelete = {},
            .Keep = {},
            .Verify = false,
            .AskBeforeDeleting = {}};
  }

  // The log lines of the jobs without their closing lines, with the mirror
  // root written as "@".
  static std::vector<std::string> Actions(const std::vector<Report>& reports,
                                          const fs::path& mirror) {
    const std::string root = qor_test::Utf8(qor_test::RootOf(mirror));
    std::vector<std::string> actions;
    for (std::string line : LogLines(reports)) {
      if (line == "0|" || line.starts_with(std::to_string(LogGrey) + "|")) continue;
      for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root)) {
        line.replace(at, root.size(), "@");
      }
      actions.push_back(line);
    }
    return actions;
  }

  std::vector<Report> RunAll(const std::vector<JobType>& jobs, const QORJobRequest& request) {
    std::vector<Report> all;
    for (const JobType job : jobs) {
      const std::vector<Report> reports = worker_.Run(job, request);
      all.insert(all.end(), reports.begin(), reports.end());
    }
    return all;
  }

  bool creationOrderShows_ = false;
  qor_test::TempDir temp_;
  qor_test::WorkerHarness worker_;
};

// Full mirrors: the first run does what the row says and leaves a copy of the
// master, the second has nothing to do.
TEST_F(CaseTest, NamesDifferingInCasePairByTheirTextWhateverTheListingOrder) {
  struct Row {
    const char* What;
    std::vector<std::string> Master;  // in the order made
    std::vector<std::string> Mirror;
    std::vector<std::string> FirstRun;
    bool ListedOtherwise = false;  // the two sides list the same names in other orders
  };
  const std::vector<std::string> fileMeetsDirectory = {
      "2|File is deleted - @docs/x", "3|Directory is deleted - @docs",
      "3|Directory is created - @Docs", "1|File is copied - @docs", "1|File is copied - @Docs/x"};
  const std::vector<Row> table = {
      {"equal twins", {"A=upper", "a=lower!"}, {"a=lower!", "A=upper"}, {}, true},
      {"equal twins made the other way",
       {"a=lower!", "A=upper"},
       {"A=upper", "a=lower!"},
       {},
       true},
      {"twin directories",
       {"A/", "A/f=1", "a/", "a/f=22"},
       {"a/", "a/f=22", "A/", "A/f=1"},
       {},
       true},
      {"mirror lacks the capital",
       {"A=upper", "a=lower!"},
       {"a=lower!"},
       {"1|File is copied - @A"}},
      {"mirror lacks the capital, made the other way",
       {"a=lower!", "A=upper"},
       {"a=lower!"},
       {"1|File is copied - @A"}},
      {"mirror lacks the small", {"A=upper", "a=lower!"}, {"A=upper"}, {"1|File is copied - @a"}},
      {"mirror lacks the small, made the other way",
       {"a=lower!", "A=upper"},
       {"A=upper"},
       {"1|File is copied - @a"}},
      {"mirror has one more", {"A=upper"}, {"a=other!", "A=upper"}, {"2|File is deleted - @a"}},
      {"mirror has one more, made the other way",
       {"A=upper"},
       {"A=upper", "a=other!"},
       {"2|File is deleted - @a"}},
      {"file meets a directory of its name",
       {"docs=file!", "Docs/", "Docs/x=xx"},
       {"docs/", "docs/x=xx"},
       fileMeetsDirectory},
      {"file meets a directory of its name, made the other way",
       {"Docs/", "Docs/x=xx", "docs=file!"},
       {"docs/", "docs/x=xx"},
       fileMeetsDirectory},
  };
  if (!creationOrderShows_) {
    std::cout << "No file system here lists entries in the order they were made; the "
                 "rows with other listing orders list alike\n";
  }
  int number = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.What);
    const fs::path master = temp_ / std::to_string(++number) / "master";
    const fs::path mirror = temp_ / std::to_string(number) / "mirror";
    Build(master, row.Master);
    Build(mirror, row.Mirror);
    if (row.ListedOtherwise && creationOrderShows_) {
      ASSERT_NE(Listing(master), Listing(mirror));
    }
    const QORJobRequest request = Request(master, mirror);
    EXPECT_EQ(Actions(worker_.Run(JobMirrorFull, request), mirror), row.FirstRun);
    EXPECT_EQ(Contents(mirror), Contents(master));
    EXPECT_EQ(Actions(worker_.Run(JobMirrorFull, request), mirror), std::vector<std::string>{});
  }
}

// A master directory Docs paired with the mirror's docs: what is copied below
// it goes below docs, by every job that copies, also when a kept comparison is
// applied later; a changed file Y replaces the mirror's y under the mirror's
// spelling, as a directory keeps it. A second run has nothing left to do.
TEST_F(CaseTest, CopiesBelowADirectorySpelledOtherwiseGoBelowTheMirrorsSpelling) {
  const std::vector<std::string> masterTree = {
      "Docs/",          "Docs/x=new content", "Docs/Sub/",     "Docs/Sub/Y=why",
      "Docs/Sub/new=n", "Docs/Brand/",        "Docs/Brand/f=f"};
  const std::vector<std::string> mirrorTree = {"docs/", "docs/x=old", "docs/sub/", "docs/sub/y=w"};
  const std::vector<std::string> copies = {
      "3|Directory is created - @docs/Brand", "1|File is copied - @docs/Brand/f",
      "1|File is copied - @docs/sub/new", "1|File is copied - @docs/sub/y",
      "1|File is copied - @docs/x"};
  std::vector<std::string> sizesThenCopies = {"4|File has different size - @docs/sub/y",
                                              "4|File has different size - @docs/x"};
  sizesThenCopies.insert(sizesThenCopies.end(), copies.begin(), copies.end());
  struct Row {
    const char* What;
    std::vector<JobType> Jobs;
    std::vector<std::string> LastJobActions;  // of the first run's last job
  };
  const std::vector<Row> table = {
      {"full mirror", {JobMirrorFull}, sizesThenCopies},
      {"append mirror", {JobMirrorAppend}, sizesThenCopies},
      {"compare, then after-compare full", {JobCompare, JobAfterCompareFull}, copies},
      {"compare, then after-compare append", {JobCompare, JobAfterCompareAppend}, copies},
  };
  int number = 0;
  for (const Row& row : table) {
    SCOPED_TRACE(row.What);
    const fs::path master = temp_ / std::to_string(++number) / "master";
    const fs::path mirror = temp_ / std::to_string(number) / "mirror";
    Build(master, masterTree);
    Build(mirror, mirrorTree);
    const QORJobRequest request = Request(master, mirror);
    std::vector<Report> last;
    for (const JobType job : row.Jobs) last = worker_.Run(job, request);
    EXPECT_EQ(Actions(last, mirror), row.LastJobActions);
    EXPECT_EQ(Contents(mirror), (std::map<std::string, std::string>{{"docs", "/"},
                                                                    {"docs/x", "new content"},
                                                                    {"docs/sub", "/"},
                                                                    {"docs/sub/y", "why"},
                                                                    {"docs/sub/new", "n"},
                                                                    {"docs/Brand", "/"},
                                                                    {"docs/Brand/f", "f"}}));
    EXPECT_EQ(Actions(RunAll(row.Jobs, request), mirror), std::vector<std::string>{});
  }
}

// Width, compatibility forms, accents, canonically equivalent spellings and
// "ß" against "ss" are more than case: such names are not paired. Names that
// differ in case only, also outside Latin and outside the first plane, are.
TEST_F(CaseTest, OnlyCaseIsIgnored) {
  const fs::path master = temp_ / "master";
  const fs::path mirror = temp_ / "mirror";
  Build(master, {"\uFF41=1", "x\u00B2=2", "\u00E9=3", "stra\u00DFe=4", "caf\u00E9=5",
                 "Readme.txt=6", "\u03A3\u0391\u03A3=7", "\U00010400=8"});
  Build(mirror, {"a=1", "x2=2", "e=3", "strasse=4", "cafe\u0301=5", "README.TXT=6",
                 "\u03C3\u03B1\u03C2=7", "\U00010428=8"});
  std::vector<std::string> lines =
      Actions(worker_.Run(JobCompare, Request(master, mirror)), mirror);
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const char* name : {"a", "x2", "e", "strasse", "cafe\u0301"}) {
    expected.push_back(std::string("4|Not need - @") + name);
  }
  for (const char* name : {"\uFF41", "x\u00B2", "\u00E9", "stra\u00DFe", "caf\u00E9"}) {
    expected.push_back(std::string("4|Not exist - @") + name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace
