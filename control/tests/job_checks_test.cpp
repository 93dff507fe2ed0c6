// The checks every job passes before its request is sent, on real
// directories: which refusal, with which line, and the roots of a job that
// passes; and the DOS time rule that the drives of the two imply.
#include "control/job_checks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "control/drive_kind.h"
#include "control/tests/test_support.h"
#include "platform/volume.h"

namespace {

using qor_test::TempDir;

// Without /DOS the rule is on unless both drives are fixed and not FAT.
TEST(DriveKind, TheDosRuleIsWorkedOutFromTheDriveKinds) {
  // Only fixed drives on both sides turn the rule off; any other known kind on either side turns
  // it on, and an unknown kind on either side gives nullopt rather than a guess.
  const struct {
    std::int32_t Master, Mirror;
    std::optional<bool> Dos;
  } kCases[] = {
      {QORDriveFixed, QORDriveFixed, false},
      {kQORDriveKindFat, QORDriveFixed, true},
      {QORDriveFixed, kQORDriveKindFat, true},
      {QORDriveFixed, QORDriveRemovable, true},
      {QORDriveRemote, QORDriveFixed, true},
      {QORDriveFixed, QORDriveCdRom, true},
      {QORDriveRamDisk, QORDriveFixed, true},
      {QORDriveFixed, QORDriveNoRootDir, true},
      {QORDriveUnknown, QORDriveFixed, std::nullopt},
      {QORDriveFixed, QORDriveUnknown, std::nullopt},
  };
  // The trace prints both kinds, so a failing row can be told apart from the others.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.Master) + " " + std::to_string(c.Mirror));
    EXPECT_EQ(QORDosTimeForDriveKinds(c.Master, c.Mirror), c.Dos);
  }
  // A path that names no directory a job would use names no drive.
  TempDir dir;
  // An empty, missing or relative path gives QORDriveUnknown rather than the kind of some other
  // drive.
  EXPECT_EQ(QORDriveKind(u""), QORDriveUnknown);
  EXPECT_EQ(QORDriveKind(dir.Wide("missing")), QORDriveUnknown);
  EXPECT_EQ(QORDriveKind(u"relative/dir"), QORDriveUnknown);
  // An existing absolute directory gets the kind its volume root reports.
  EXPECT_EQ(QORDriveKind(dir.Wide()), QORGetDriveType(QORVolumeRoot(dir.Wide())));
}

TEST(JobChecks, EachRefusalHasItsReasonAndLineAndAPassingJobItsRoots) {
  // Every tree the cases need is built once in one temporary directory; each case then looks only
  // at what QORCheckJob returns.
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("master/sub"));
  qor_test::MakeDirs(dir.Sub("mirror"));
  qor_test::MakeDirs(dir.Sub("empty"));
  qor_test::WriteFile(dir.Sub("master/file.txt"), "x");
  qor_test::WriteFile(dir.Sub("mirror/kept.txt"), "k");
  qor_test::WriteFile(dir.Sub("plain-file"), "not a directory");
  // The link lets the "identical" case show that overlap is judged after following links, not by
  // comparing the typed strings.
  ASSERT_EQ(symlink("master", dir.Sub("link-to-master").c_str()), 0);
  // A copy left behind by a stopped run is no entry of a mirror, but a
  // directory of that name and a master file of that name are entries.
  constexpr const char* kLeftover = "/.qormirror-0123456789abcdef.tmp";
  for (const char* folder : {"leftover-mirror", "directory-mirror", "leftover-master"}) {
    qor_test::MakeDirs(dir.Sub(folder));
  }
  // As a file in a mirror the leftover name does not make the mirror count as holding entries; as
  // a directory, or as a file in a master, it does count.
  qor_test::WriteFile(dir.Sub("leftover-mirror") + kLeftover, "partial copy");
  qor_test::MakeDirs(dir.Sub("directory-mirror") + kLeftover);
  qor_test::WriteFile(dir.Sub("leftover-master") + kLeftover, "a file of the master");
  const std::u16string master = dir.Wide("master");
  const std::u16string mirror = dir.Wide("mirror");
  const QORJobSetup defaults;
  // allowEmpty differs from the defaults only in AllowEmptyMaster, so the two empty-master
  // full-mirror cases show that one option's effect.
  QORJobSetup allowEmpty;
  allowEmpty.AllowEmptyMaster = true;
  using enum QORRefusalReason;
  // A nullopt Reason marks a passing job, whose Line goes unused and whose roots are checked
  // instead. The empty-master refusal comes only for a full mirror (append and compare pass), and
  // its line shows the path with one trailing separator.
  const struct {
    const char* Name;
    JobType Job;
    std::u16string Master, Mirror;
    QORJobSetup Setup;
    std::optional<QORRefusalReason> Reason;
    std::u16string Line;
  } kCases[] = {
      {"no master", JobMirrorFull, u"", mirror, defaults, DirectoryNotGiven,
       u"Master directory is not given"},
      {"no mirror", JobCompare, master, u"", defaults, DirectoryNotGiven,
       u"Mirror directory is not given"},
      {"relative", JobCompare, u"rel/a", mirror, defaults, RelativePath,
       u"Directory path is not absolute - rel/a"},
      {"missing master", JobCompare, dir.Wide("missing"), mirror, defaults, DirectoryMissing,
       u"Master directory does not exist - " + dir.Wide("missing")},
      {"a file as the mirror", JobCompare, master, dir.Wide("plain-file"), defaults,
       DirectoryMissing, u"Mirror path is not a directory - " + dir.Wide("plain-file")},
      {"a file as the master", JobMirrorFull, dir.Wide("plain-file"), mirror, defaults,
       DirectoryMissing, u"Master path is not a directory - " + dir.Wide("plain-file")},
      {"identical", JobReset, master, dir.Wide("link-to-master/"), defaults, Overlap,
       u"Master and Mirror directories are identical"},
      {"mirror inside", JobSubtract, master, dir.Wide("master/sub"), defaults, Overlap,
       u"Mirror directory is inside the master directory"},
      {"an empty master, full", JobMirrorFull, dir.Wide("empty"), mirror, defaults, EmptyMaster,
       u"Master directory is empty - " + dir.Wide("empty/")},
      {"an empty master, allowed", JobMirrorFull, dir.Wide("empty"), mirror, allowEmpty,
       std::nullopt, u""},
      {"an empty master, append", JobMirrorAppend, dir.Wide("empty"), mirror, defaults,
       std::nullopt, u""},
      {"an empty master, compare", JobCompare, dir.Wide("empty"), mirror, defaults, std::nullopt,
       u""},
      {"an empty master onto a stopped run's leftover copy", JobMirrorFull, dir.Wide("empty"),
       dir.Wide("leftover-mirror"), defaults, std::nullopt, u""},
      {"an empty master onto a directory named like a copy", JobMirrorFull, dir.Wide("empty"),
       dir.Wide("directory-mirror"), defaults, EmptyMaster,
       u"Master directory is empty - " + dir.Wide("empty/")},
      {"a master holding a file named like a copy", JobMirrorFull, dir.Wide("leftover-master"),
       mirror, defaults, std::nullopt, u""},
      {"passes", JobMirrorFull, master, mirror + u"/", defaults, std::nullopt, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    const QORJobCheck check = QORCheckJob(c.Job, c.Master, c.Mirror, c.Setup);
    // ASSERT rather than EXPECT: when a refusal is missing or unexpected, the code below would
    // read a Refusal that is not there.
    ASSERT_EQ(check.Refusal.has_value(), c.Reason.has_value());
    if (c.Reason) {
      EXPECT_EQ(check.Refusal->Reason, *c.Reason);
      EXPECT_EQ(check.Refusal->Line, c.Line);
    } else {
      // One separator at the end of each root, whatever was typed.
      const auto rooted = [](std::u16string path) {
        while (path.ends_with(u'/')) path.pop_back();
        // Strips every trailing slash and then adds one, so "/t/mirror//" and "/t/mirror" both
        // give "/t/mirror/".
        return path + u"/";
      };
      EXPECT_EQ(check.Roots.Master, rooted(c.Master));
      EXPECT_EQ(check.Roots.Mirror, rooted(c.Mirror));
    }
  }
}

TEST(JobChecks, TheRootOfAFixedDriveIsRefusedOnlyWhileTheGuardIsOn) {
  const std::u16string root = QORVolumeRoot(u"/");
  // Skipped where / is not on a fixed drive, since the guard refuses only the root of a fixed
  // drive.
  if (QORGetDriveType(root) != QORDriveFixed) GTEST_SKIP() << "/ is not on a fixed drive here";
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("master"));
  // The link to / shows that the guard follows links to the root rather than matching the text
  // "/".
  ASSERT_EQ(symlink("/", dir.Sub("link-to-root").c_str()), 0);
  QORJobSetup setup;
  // One setup object serves both mirrors, so DoNotModifyRoot is set again at the start of each
  // pass.
  for (const std::u16string& mirror : {std::u16string(u"/"), dir.Wide("link-to-root")}) {
    SCOPED_TRACE(qor_test::Narrow(mirror));
    setup.DoNotModifyRoot = true;
    const QORJobCheck guarded = QORCheckJob(JobMirrorAppend, dir.Wide("master"), mirror, setup);
    ASSERT_TRUE(guarded.Refusal.has_value());
    EXPECT_EQ(guarded.Refusal->Reason, QORRefusalReason::DriveRoot);
    EXPECT_EQ(guarded.Refusal->Line, u"Attempt to modify HDD root");
    // Without the guard, "/" holds the master all the same.
    setup.DoNotModifyRoot = false;
    const QORJobCheck open = QORCheckJob(JobMirrorAppend, dir.Wide("master"), mirror, setup);
    ASSERT_TRUE(open.Refusal.has_value());
    // Turning the guard off changes only the reason here; the job is refused either way.
    EXPECT_EQ(open.Refusal->Reason, QORRefusalReason::Overlap);
  }
}

TEST(JobChecks, TheRequestCarriesTheRootsAndTheSetup) {
  // Most fields are set away from their defaults, so a field the request took from the defaults
  // instead would fail its check. DoNotModifyRoot and AllowEmptyMaster are not checked here.
  const QORJobSetup setup{
      .CompareType = CompareSizeBinary,
      .DoNotModifyRoot = false,
      .CaseSensitive = false,
      .DosTime = true,
      .AllowEmptyMaster = true,
      .Exclusions = {u"*.tmp", u"!Keep.tmp"},
      .MaxDelete = {.Value = 5, .Percent = true},
      .Keep = {.Place = EntriesToVersions, .VersionsFolder = u"/v/", .KeepDays = 30},
      .Verify = true,
      .AskBeforeDeleting = {.Entries = 10, .Percent = 30},
      .CallsInFlight = 9};
  // The roots are given already in checked form, with one trailing separator, and come through
  // unchanged.
  const QORJobRequest request = QORRequestFor({.Master = u"/m/", .Mirror = u"/r/"}, setup);
  EXPECT_EQ(request.MasterDir, u"/m/");
  EXPECT_EQ(request.MirrorDir, u"/r/");
  EXPECT_EQ(request.CompareType, CompareSizeBinary);
  EXPECT_FALSE(request.CaseSensitive);
  EXPECT_TRUE(request.DosTime);
  EXPECT_EQ(request.Exclusions, setup.Exclusions);
  EXPECT_EQ(request.MaxDelete, setup.MaxDelete);
  EXPECT_EQ(request.Keep, setup.Keep);
  EXPECT_TRUE(request.Verify);
  EXPECT_EQ(request.AskBeforeDeleting, setup.AskBeforeDeleting);
  // 9 lies within the 1 to 64 that a scan allows, and arrives as given.
  EXPECT_EQ(request.CallsInFlight, 9);
}

}  // namespace
