// The directory panes: the checks every job passes, the histories, the DOS
// time option from the drive kinds, and each combo box in step with its tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>

#include "control/drive_kind.h"
#include "fs/path.h"
#include "platform/volume.h"
#include "window/history_items.h"
#include "window/path_completer.h"
#include "window/qstring_conversion.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;
using qor_test::Wide;

// The colour that refusal lines in the log are expected to carry.
constexpr std::int32_t kGreen = 0x80FF80;

// Looks up the window's controls by object name, and reads each pane's history and the path of its
// tree's current row.
class DirectoriesTest : public qor_test::ShownFormTest {
 protected:
  QComboBox& Left() { return *window_.Find<QComboBox>("TntComboBoxLeft"); }
  QComboBox& Right() { return *window_.Find<QComboBox>("TntComboBoxRight"); }
  QCheckBox& Box(const char* name) { return *window_.Find<QCheckBox>(name); }
  QTreeView& Tree(const char* name) { return *window_.Find<QTreeView>(name); }

  // Sets both texts as a program would, without typing.
  void SetPaths(const std::u16string& master, const std::u16string& mirror) {
    Left().setEditText(QORToQString(master));
    Right().setEditText(QORToQString(mirror));
  }

  // Returns every history item in order, as UTF-16.
  std::vector<std::u16string> Items(QComboBox& combo) {
    std::vector<std::u16string> items;
    for (int i = 0; i < combo.count(); ++i) items.push_back(QORFromQString(combo.itemText(i)));
    return items;
  }

  QString TreePath(const char* name) {
    const QTreeView& tree = Tree(name);
    // The trees' model is a QFileSystemModel. Its filePath of the current index gives the folder
    // the tree has chosen.
    return static_cast<const QFileSystemModel*>(tree.model())->filePath(tree.currentIndex());
  }
};

TEST_F(DirectoriesTest, EmptyOrMissingPathsAreRefusedWithoutAWord) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("plain-file"), "not a directory");
  const std::u16string master = dir_.Wide("master");
  const std::u16string mirror = dir_.Wide("mirror");
  // An empty path, a missing folder, and a plain file, with or without a trailing slash, are each
  // refused on either side.
  const struct {
    std::u16string Master, Mirror;
  } kCases[] = {
      {u"", mirror},
      {master, u""},
      {dir_.Wide("missing"), mirror},
      {master, dir_.Wide("missing")},
      {dir_.Wide("plain-file"), mirror},
      {master, dir_.Wide("plain-file/")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Master + u" -> " + c.Mirror));
    SetPaths(c.Master, c.Mirror);
    // A refusal is a returned value; an empty optional means the directories passed.
    EXPECT_TRUE(form_->CheckDirectories(JobMirrorFull).has_value());
    // These refusals leave no line in the log and add nothing to either history.
    EXPECT_EQ(window_.LogStore().Count(), 0u);
    EXPECT_EQ(Left().count(), 0);
    EXPECT_EQ(Right().count(), 0);
  }
}

TEST_F(DirectoriesTest, OverlappingDirectoriesAreRefusedWithAGreenLine) {
  qor_test::MakeDirs(dir_.Sub("m/sub"));
  qor_test::MakeDirs(dir_.Sub("r"));
  ASSERT_EQ(symlink("m", dir_.Sub("link-to-m").c_str()), 0);
  const std::u16string identical = u"Master and Mirror directories are identical";
  const std::u16string mirrorInside = u"Mirror directory is inside the master directory";
  const std::u16string masterInside = u"Master directory is inside the mirror directory";
  // Paths that normalize to the same folder count as identical: a doubled slash, "sub/..", "." and
  // a link. The temporary directory itself, given as the mirror, holds the master.
  const struct {
    std::u16string Master, Mirror, Line;
  } kCases[] = {
      {dir_.Wide("m"), dir_.Wide("m"), identical},
      {dir_.Wide("m"), dir_.Wide("m//"), identical},
      {dir_.Wide("m"), dir_.Wide("m/sub/.."), identical},
      {dir_.Wide("m"), dir_.Wide("m/."), identical},
      {dir_.Wide("m"), dir_.Wide("link-to-m"), identical},
      {dir_.Wide("m"), dir_.Wide("m/sub"), mirrorInside},
      {dir_.Wide("m"), dir_.Wide("link-to-m/sub/"), mirrorInside},
      {dir_.Wide("m/sub"), dir_.Wide("m"), masterInside},
      {dir_.Wide("m"), dir_.Wide(""), masterInside},
  };
  std::uint32_t lines = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Master + u" -> " + c.Mirror));
    SetPaths(c.Master, c.Mirror);
    EXPECT_TRUE(form_->CheckDirectories(JobCompare).has_value());
    // Each refusal adds exactly one log line, which is then read at the last index.
    ASSERT_EQ(window_.LogStore().Count(), ++lines);
    const QORListItemsData* line = window_.LogStore().GetLine(lines - 1);
    EXPECT_EQ(line->Text, c.Line);
    EXPECT_EQ(line->Color, kGreen);
    EXPECT_EQ(Left().count(), 0);
  }
}

TEST_F(DirectoriesTest, RelativePathsAreRefusedAndKeptOutOfTheHistories) {
  qor_test::MakeDirs(dir_.Sub("rel/a"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  const std::string previous = std::filesystem::current_path();
  // The working directory is moved so that the relative paths name real folders. The refusal then
  // rests on their form, not on their existence.
  std::filesystem::current_path(dir_.Path());
  SetPaths(u"rel/a", dir_.Wide("mirror"));
  EXPECT_TRUE(form_->CheckDirectories(JobCompare).has_value());
  SetPaths(dir_.Wide("mirror"), u"./rel/a");
  EXPECT_TRUE(form_->CheckDirectories(JobCompare).has_value());
  // Restored before the assertions, so a failing ASSERT does not leave the process in the
  // temporary directory.
  std::filesystem::current_path(previous);
  ASSERT_EQ(window_.LogStore().Count(), 2u);
  EXPECT_EQ(window_.LogStore().GetLine(0)->Text, u"Directory path is not absolute - rel/a");
  EXPECT_EQ(window_.LogStore().GetLine(1)->Text, u"Directory path is not absolute - ./rel/a");
  EXPECT_EQ(window_.LogStore().GetLine(1)->Color, kGreen);
  EXPECT_EQ(Left().count(), 0);
  EXPECT_EQ(Right().count(), 0);
}

TEST_F(DirectoriesTest, TheTreeAndTheDosOptionFollowTheFolderTheJobWouldUse) {
  // ".." after a link leads to the link target's parent, as the job's path does.
  qor_test::MakeDirs(dir_.Sub("deep/target"));
  qor_test::MakeDirs(dir_.Sub("side"));
  // The link target is relative to "side", so "side/link" reaches "deep/target".
  ASSERT_EQ(symlink("../deep/target", dir_.Sub("side/link").c_str()), 0);
  qor_test::TypeInto(Left(), QORToQString(dir_.Wide("side/link/..")));
  // The tree resolves the link first and then applies "..", which lands on "deep", not on "side".
  EXPECT_EQ(TreePath("JamShellTreeLeft"), QORToQString(dir_.Wide("deep")));
  EXPECT_EQ(Left().currentText(), QORToQString(dir_.Wide("side/link/..")));

  // A relative text names no folder a job would use: the tree and the option stay.
  qor_test::MakeDirs(dir_.Sub("rel"));
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  qor_test::TypeInto(Right(), QORToQString(dir_.Wide("side")));
  const QString treeBefore = TreePath("JamShellTreeRight");
  // The option and its tooltip are set to a known state, so any change made by typing "rel" would
  // show.
  Box("CheckBox3").setChecked(true);
  Box("CheckBox3").setToolTip(QString());
  qor_test::TypeInto(Left(), QStringLiteral("rel"));
  // A relative path has drive kind 0, so nothing is worked out from it.
  EXPECT_EQ(QORDriveKind(u"rel"), 0);
  EXPECT_TRUE(Box("CheckBox3").isChecked());
  EXPECT_TRUE(Box("CheckBox3").toolTip().isEmpty());
  qor_test::TypeInto(Right(), QStringLiteral("rel"));
  EXPECT_EQ(TreePath("JamShellTreeRight"), treeBefore);
  std::filesystem::current_path(previous);
}

TEST_F(DirectoriesTest, PassingPathsGetOneSeparatorAndGoToTheTopOfTheHistories) {
  qor_test::MakeDirs(dir_.Sub("master"));
  // A name that begins like the master's is a directory of its own.
  qor_test::MakeDirs(dir_.Sub("master-mirror"));
  // Names that differ in case are two directories here.
  qor_test::MakeDirs(dir_.Sub("Master"));
  const QString typedMaster = QORToQString(dir_.Wide("master"));
  const QString typedMirror = QORToQString(dir_.Wide("master-mirror/"));
  Left().setEditText(typedMaster);
  Right().setEditText(typedMirror);

  // The paths pass, and each is stored with exactly one trailing slash. "master" gains one, and
  // "master-mirror/" keeps its own.
  EXPECT_FALSE(form_->CheckDirectories(JobMirrorFull).has_value());
  EXPECT_EQ(window_.MasterPath(), dir_.Wide("master/"));
  EXPECT_EQ(window_.MirrorPath(), dir_.Wide("master-mirror/"));
  // The history gets the normalized path, while the edit text keeps what was typed.
  EXPECT_EQ(Items(Left()), std::vector<std::u16string>{dir_.Wide("master/")});
  EXPECT_EQ(Items(Right()), std::vector<std::u16string>{dir_.Wide("master-mirror/")});
  EXPECT_EQ(Left().currentText(), typedMaster);
  EXPECT_EQ(Right().currentText(), typedMirror);

  // "master" and "Master" are two directories, so the check neither refuses them nor logs
  // anything.
  SetPaths(dir_.Wide("master"), dir_.Wide("Master"));
  EXPECT_FALSE(form_->CheckDirectories(JobMirrorFull).has_value());
  EXPECT_EQ(window_.LogStore().Count(), 0u);
}

TEST_F(DirectoriesTest, TheRootOfAFixedDriveIsRefusedWhileDoNotModifyIsChecked) {
  const std::u16string root = QORVolumeRoot(u"/");
  // The test runs only where the root holds a fixed drive.
  if (QORGetDriveType(root) != QORDriveFixed) GTEST_SKIP() << "/ is not on a fixed drive here";
  qor_test::MakeDirs(dir_.Sub("master"));
  ASSERT_EQ(symlink("/", dir_.Sub("link-to-root").c_str()), 0);
  // Appends ".." once for each slash in the temporary path, which climbs back to the root. For
  // example, "/tmp/x" becomes "/tmp/x/../..".
  std::string upToRoot = dir_.Path();
  for (std::size_t depth = std::count(upToRoot.begin(), upToRoot.end(), '/'); depth > 0; --depth) {
    upToRoot += "/..";
  }
  const struct {
    std::u16string Mirror;
    bool Refused;
  } kCases[] = {
      {u"/", true},
      {u"//", true},
      // The same root reached through a link or "..": refused all the same.
      {dir_.Wide("link-to-root"), true},
      {Wide(upToRoot), true},
      {dir_.Wide("mirror"), false},
  };
  qor_test::MakeDirs(dir_.Sub("mirror"));
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Mirror));
    const std::uint32_t before = window_.LogStore().Count();
    // The option is checked again on every case because a refused case unchecks it.
    Box("CheckBox1").setChecked(true);
    SetPaths(dir_.Wide("master"), c.Mirror);
    EXPECT_EQ(form_->CheckDirectories(JobMirrorAppend).has_value(), c.Refused);
    if (c.Refused) {
      ASSERT_EQ(window_.LogStore().Count(), before + 1);
      EXPECT_EQ(window_.LogStore().GetLine(before)->Text, u"Attempt to modify HDD root");
      EXPECT_EQ(window_.LogStore().GetLine(before)->Color, kGreen);
      // With the option off, "/" holds the master all the same.
      Box("CheckBox1").setChecked(false);
      // With the root check off, the mirror "/" still holds the master, so the overlap check
      // refuses it.
      EXPECT_TRUE(form_->CheckDirectories(JobMirrorAppend).has_value());
      EXPECT_EQ(window_.LogStore().GetLine(before + 1)->Text,
                u"Master directory is inside the mirror directory");
    }
  }
}

TEST_F(DirectoriesTest, TheRootOfARamDiskIsNotAnHddRoot) {
  const std::u16string shm = QORVolumeRoot(u"/dev/shm");
  // Skips unless /dev/shm is its own volume root and is reported as a RAM disk.
  if (shm != u"/dev/shm/" || QORGetDriveType(shm) != QORDriveRamDisk) {
    GTEST_SKIP() << "no RAM disk mounted at /dev/shm";
  }
  qor_test::MakeDirs(dir_.Sub("master"));
  // Not empty: whatever /dev/shm holds, no question about an empty master comes.
  qor_test::WriteFile(dir_.Sub("master/a.txt"), "a");
  // The root option is on by default, and the RAM disk's root must pass in spite of it.
  ASSERT_TRUE(Box("CheckBox1").isChecked());
  SetPaths(dir_.Wide("master"), u"/dev/shm");
  EXPECT_FALSE(form_->CheckDirectories(JobMirrorFull).has_value());
  EXPECT_EQ(window_.MirrorPath(), u"/dev/shm/");
}

TEST_F(DirectoriesTest, HistoryKeepsTheNewestFirstAndAtMostTwentyOlderEntries) {
  std::vector<std::u16string> twentyOne;
  for (int i = 0; i < 21; ++i) twentyOne.push_back(u"/old/" + Wide(std::to_string(i)) + u"/");
  std::vector<std::u16string> newAndTwenty{u"/new/"};
  newAndTwenty.insert(newAndTwenty.end(), twentyOne.begin(), twentyOne.begin() + 20);
  // "/again/" sits at index 20, past the twenty entries that are kept.
  std::vector<std::u16string> lastRepeated = twentyOne;
  lastRepeated.back() = u"/again/";
  std::vector<std::u16string> againFirst{u"/again/"};
  againFirst.insert(againFirst.end(), lastRepeated.begin(), lastRepeated.begin() + 20);

  const struct {
    const char* Name;
    std::vector<std::u16string> Before;
    std::u16string Added;
    std::vector<std::u16string> After;
  } kCases[] = {
      {"exact copy moves up, other cases stay",
       {u"/b/", u"/a/", u"/A/"},
       u"/a/",
       {u"/a/", u"/b/", u"/A/"}},
      {"21st old entry dropped", twentyOne, u"/new/", newAndTwenty},
      {"copy past the 20th is dropped, not moved", lastRepeated, u"/again/", againFirst},
      {"empty path changes nothing", {u"/b/"}, u"", {u"/b/"}},
      {"a line break splits the entry", {u"/b/"}, u"/x\n/y/", {u"/x", u"/y/", u"/b/"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    QORSetComboHistory(Left(), c.Before);
    // The typed text must survive any change to the history.
    Left().setEditText(QStringLiteral("typed text"));
    window_.MasterPane().AddToHistory(c.Added);
    EXPECT_EQ(Items(Left()), c.After);
    EXPECT_EQ(Left().currentText(), "typed text");
  }
}

// A folder on a RAM disk, when this machine has one at /dev/shm.
std::optional<std::string> RamDiskFolder() {
  // Returns nothing when /dev/shm is not a RAM disk or the folder cannot be made. The caller
  // removes the folder it gets.
  if (QORGetDriveType(QORVolumeRoot(u"/dev/shm")) != QORDriveRamDisk) return std::nullopt;
  // mkdtemp replaces the trailing "XXXXXX" in place with a unique name.
  std::string path = "/dev/shm/qor-window-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) return std::nullopt;
  return path;
}

TEST_F(DirectoriesTest, DosTimeFormatFollowsTheDriveKindsOfBothPanes) {
  qor_test::MakeDirs(dir_.Sub("one"));
  qor_test::MakeDirs(dir_.Sub("two"));
  // An empty path and a missing folder both give drive kind 0.
  EXPECT_EQ(QORDriveKind(u""), 0);
  EXPECT_EQ(QORDriveKind(dir_.Wide("missing")), 0);
  const std::int32_t local = QORDriveKind(dir_.Wide("one"));
  EXPECT_EQ(local, QORGetDriveType(QORVolumeRoot(dir_.Wide("one"))));
  const std::optional<std::string> ram = RamDiskFolder();
  if (ram) {
    EXPECT_EQ(QORDriveKind(Wide(*ram)), QORDriveRamDisk);
  }

  struct Case {
    std::u16string Left, Right;
    bool Before, After;
  };
  std::vector<Case> cases = {
      {dir_.Wide("one"), u"", true, true},  // one side empty: unchanged
      {dir_.Wide("one"), u"", false, false},
      {dir_.Wide("missing"), dir_.Wide("two"), false, false},
      // Two fixed non-FAT drives switch it off, anything else on.
      {dir_.Wide("one"), dir_.Wide("two"), local == QORDriveFixed, local != QORDriveFixed},
  };
  if (ram) cases.push_back({dir_.Wide("one"), Wide(*ram), false, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(qor_test::Narrow(c.Left + u" | " + c.Right));
    // Set before typing and again afterwards. Typing already runs the detection, so the second
    // setting makes DetectDosTimeFormat alone decide the result.
    Box("CheckBox3").setChecked(c.Before);
    // Typed, so the panes' change events run.
    qor_test::TypeInto(Left(), QORToQString(c.Left));
    qor_test::TypeInto(Right(), QORToQString(c.Right));
    Box("CheckBox3").setChecked(c.Before);
    Box("CheckBox3").setToolTip(QString());
    form_->DetectDosTimeFormat();
    EXPECT_EQ(Box("CheckBox3").isChecked(), c.After);
    // The tooltip says why the option was switched, or nothing new when it was not.
    const QString tip = Box("CheckBox3").toolTip();
    // When nothing is worked out the tooltip stays empty. Otherwise it states whether the option
    // was switched on or off.
    if (c.Left.empty() || c.Right.empty() || c.Left.ends_with(u"missing")) {
      EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
    } else if (c.After) {
      EXPECT_TRUE(tip.contains(u"Switched on: ")) << tip.toStdString();
    } else {
      EXPECT_TRUE(tip.endsWith(u"Switched off: both folders are on fixed disks."))
          << tip.toStdString();
    }
  }
  // The last case is the RAM disk, so the final tooltip must name its folder.
  if (ram) {
    EXPECT_TRUE(Box("CheckBox3")
                    .toolTip()
                    .endsWith(QStringLiteral("Switched on: %1 is on a RAM disk.")
                                  .arg(QString::fromStdString(*ram))));
  }
  if (ram) std::filesystem::remove_all(*ram);
}

TEST_F(DirectoriesTest, TheTreesOpenAtTheHomeFolderWithoutChoosingIt) {
  qor_test::RunInsideReportLoop(*form_, [&] {
    for (const char* name : {"JamShellTreeLeft", "JamShellTreeRight"}) {
      QTreeView& tree = Tree(name);
      auto* model = static_cast<QFileSystemModel*>(tree.model());
      const QModelIndex home = model->index(QDir::homePath());
      ASSERT_TRUE(home.isValid());
      // Every ancestor of the home folder, up to the root, must be expanded.
      for (QModelIndex folder = home; folder.isValid(); folder = folder.parent()) {
        EXPECT_TRUE(tree.isExpanded(folder)) << model->filePath(folder).toStdString();
      }
      // The folder model lists the folders in the background; the tree follows.
      EXPECT_TRUE(qor_test::PumpUntil(
          *form_, [&] { return tree.visualRect(home).intersects(tree.viewport()->rect()); },
          std::chrono::seconds(20)))
          << name;
      // Opening at the home folder chooses no row, so the combo boxes keep their empty text.
      EXPECT_FALSE(tree.currentIndex().isValid()) << name;
    }
  });
  EXPECT_TRUE(Left().currentText().isEmpty());
  EXPECT_TRUE(Right().currentText().isEmpty());
}

TEST_F(DirectoriesTest, TypingAFolderSelectsItInTheTreeAndKeepsTheTypedText) {
  qor_test::MakeDirs(dir_.Sub("a/b"));
  qor_test::MakeDirs(dir_.Sub(".hidden/inner"));
  const QString b = QORToQString(dir_.Wide("a/b"));

  // A doubled slash and a trailing slash still select "a/b" in the tree.
  const QString typed = QORToQString(dir_.Wide("a//b/"));
  qor_test::TypeInto(Left(), typed);
  EXPECT_EQ(TreePath("JamShellTreeLeft"), b);
  EXPECT_EQ(Left().currentText(), typed);

  // The tree does not list hidden folders: it stops at the deepest one it lists.
  const QString hidden = QORToQString(dir_.Wide(".hidden/inner"));
  qor_test::TypeInto(Left(), hidden);
  // The hidden folder is not listed, so the tree stops at the temporary directory, its deepest
  // listed ancestor.
  EXPECT_EQ(TreePath("JamShellTreeLeft"), QORToQString(dir_.Wide()));
  EXPECT_EQ(Left().currentText(), hidden);

  // A path that names no folder leaves the tree where it was.
  qor_test::TypeInto(Right(), b);
  // The tree was first put on "a/b", so it can be shown to stay there when a missing folder is
  // typed.
  qor_test::TypeInto(Right(), QORToQString(dir_.Wide("a/b/missing")));
  EXPECT_EQ(TreePath("JamShellTreeRight"), b);
  EXPECT_EQ(Right().currentText(), QORToQString(dir_.Wide("a/b/missing")));
}

// Where a click on a row hits its icon: a long name runs past the view's edge.
QPoint Spot(const QRect& row) { return {row.left() + 4, row.center().y()}; }

// Clicks a folder's row as the user does, once its ancestors are open and the
// folder model has listed it.
void ClickFolder(TZB_Mirror& form, QTreeView& tree, const QString& path) {
  // Aims at a point 4 pixels inside the row's left edge, which is the icon, rather than the row's
  // centre.
  auto* model = static_cast<QFileSystemModel*>(tree.model());
  // The user scrolls to the folder: the tree stops keeping the home folder in view.
  tree.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QRect row;
  // Retried on each pump because the model lists folders in the background. The index stays
  // invalid until the folder is listed, and each pass expands the ancestors and scrolls again.
  const bool shown = qor_test::PumpUntil(form, [&] {
    const QModelIndex folder = model->index(path);
    for (QModelIndex parent = folder.parent(); parent.isValid(); parent = parent.parent()) {
      tree.expand(parent);
    }
    tree.scrollTo(folder);
    row = tree.visualRect(folder);
    // Clicks only once the aimed point lies inside the viewport.
    return folder.isValid() && row.isValid() && tree.viewport()->rect().contains(Spot(row));
  });
  ASSERT_TRUE(shown) << path.toStdString() << " never showed in the tree";
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, Spot(row));
}

TEST_F(DirectoriesTest, AFolderChosenInTheTreeWithMouseOrKeysNamesThePanesDirectory) {
  qor_test::MakeDirs(dir_.Sub("a/b"));
  QTreeView& tree = Tree("JamShellTreeRight");
  const QString a = QORToQString(dir_.Wide("a"));
  const QString b = QORToQString(dir_.Wide("a/b"));
  // The option is switched on so the drive-kind check run by the tree's choice can visibly turn it
  // off.
  Box("CheckBox3").setChecked(true);
  qor_test::TypeInto(Left(), a);

  qor_test::RunInsideReportLoop(*form_, [&] {
    ClickFolder(*form_, tree, b);
    EXPECT_EQ(Right().currentText(), b);
    // The tree's choice ran the drive-kind check: both on the same fixed drive.
    if (QORDriveKind(dir_.Wide()) == QORDriveFixed) {
      EXPECT_FALSE(Box("CheckBox3").isChecked());
    }
    // Choosing a row with the keys must update the text as a click does.
    QTest::keyClick(&tree, Qt::Key_Up);  // from b to its parent a
    EXPECT_EQ(TreePath("JamShellTreeRight"), a);
    EXPECT_EQ(Right().currentText(), a);
  });
}

TEST_F(DirectoriesTest, AChosenFolderThatVanishesLeavesTheTextAlone) {
  const struct {
    const char* Name;
    void (*Vanish)(const std::string& folder);
  } kCases[] = {
      {"renamed", [](const std::string& f) { std::filesystem::rename(f, f + "-renamed"); }},
      {"removed", [](const std::string& f) { std::filesystem::remove_all(f); }},
  };
  qor_test::RunInsideReportLoop(*form_, [&] {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.Name);
      const std::string base = dir_.Sub(c.Name);
      // The neighbours "a" and "c" give the view another row to make current once "b" has gone.
      for (const char* name : {"/a", "/b/inside", "/c"}) qor_test::MakeDirs(base + name);
      QTreeView& tree = Tree("JamShellTreeRight");
      const QString b = QString::fromStdString(base + "/b");
      ClickFolder(*form_, tree, b);
      ASSERT_EQ(Right().currentText(), b);

      c.Vanish(base + "/b");
      // The folder model sees the change through its watcher; the view then
      // makes another row current.
      ASSERT_TRUE(qor_test::PumpUntil(
          *form_, [&] { return TreePath("JamShellTreeRight") != b; }, std::chrono::seconds(20)))
          << "the folder model never noticed the change";
      // The tree has moved on, yet the box still names the chosen folder.
      EXPECT_EQ(Right().currentText(), b);
      // A job refuses the vanished folder instead of taking the neighbour.
      Left().setEditText(QString::fromStdString(base + "/a"));
      const std::optional<QORJobRefusal> refusal = form_->CheckDirectories(JobMirrorFull);
      ASSERT_TRUE(refusal.has_value());
      // The refusal line names the vanished path, not the row the tree moved to.
      EXPECT_EQ(refusal->Line, u"Mirror directory does not exist - " + QORFromQString(b));
    }
  });
}

TEST_F(DirectoriesTest, CompletionOffersHistoryAndFoldersButNeverChangesTheTypedText) {
  qor_test::MakeDirs(dir_.Sub("data/backup"));
  qor_test::MakeDirs(dir_.Sub("data/backup-2024"));
  qor_test::MakeDirs(dir_.Sub("data/other"));
  const QString backup = QString::fromStdString(dir_.Sub("data/backup"));
  const QString backup2024 = backup + QStringLiteral("-2024/");
  // The history holds "backup-2024/" and "/", so both the history and the folder listing can offer
  // entries.
  QORSetComboHistory(Right(), {QORFromQString(backup2024), u"/"});
  auto* completer = static_cast<QORPathCompleter*>(Right().completer());
  ASSERT_EQ(completer->completionMode(), QCompleter::PopupCompletion);

  qor_test::RunInsideReportLoop(*form_, [&] {
    qor_test::Focus(*form_, Right());
    // Key by key, as the user types: each key leaves exactly what was typed.
    Right().lineEdit()->clear();
    // Each key click must append exactly that key, never completed text.
    for (const QChar key : backup) {
      const QString before = Right().currentText();
      QTest::keyClick(Right().lineEdit(), key.toLatin1());
      ASSERT_EQ(Right().currentText(), before + key);
    }
    // The folders below the typed folder arrive in the background.
    ASSERT_TRUE(qor_test::PumpUntil(
        *form_, [&] { return completer->Offers().contains(backup + u'/'); },
        std::chrono::seconds(20)));
    EXPECT_TRUE(completer->Offers().contains(backup2024));
    EXPECT_TRUE(completer->Offers().contains(QString::fromStdString(dir_.Sub("data/other/"))));
    // Enter without picking an entry of the popup keeps the typed folder.
    QTest::keyClick(Right().lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Right().currentText(), backup);
    Left().setEditText(QString::fromStdString(dir_.Sub("data/other")));
    // The kept typed folder passes the check and is stored with one trailing slash.
    EXPECT_FALSE(form_->CheckDirectories(JobMirrorFull).has_value());
    EXPECT_EQ(window_.MirrorPath(), QORFromQString(backup + u'/'));

    // "/" with a history entry below it stays "/", and the check refuses it.
    qor_test::TypeInto(Right(), QStringLiteral("/"));
    EXPECT_EQ(Right().currentText(), "/");

    // Picking an entry of the popup is the user's choice: the box takes it and
    // the tree follows.
    qor_test::TypeInto(Right(), backup.left(backup.size() - 2));
    ASSERT_TRUE(qor_test::PumpUntil(
        *form_, [&] { return completer->Offers().contains(backup2024); },
        std::chrono::seconds(20)));
    // Opens the popup with the current text as the prefix, so its rows can be searched.
    completer->setCompletionPrefix(Right().currentText());
    completer->complete();
    QAbstractItemView* popup = completer->popup();
    ASSERT_TRUE(popup->isVisible());
    QModelIndex pick;
    // Finds the row whose text is the "backup-2024/" entry.
    for (int row = 0; row < popup->model()->rowCount(); ++row) {
      const QModelIndex entry = popup->model()->index(row, 0);
      if (entry.data().toString() == backup2024) pick = entry;
    }
    ASSERT_TRUE(pick.isValid());
    popup->setCurrentIndex(pick);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_EQ(Right().currentText(), backup2024);
    // The tree follows the picked entry and shows the folder without its trailing slash.
    EXPECT_EQ(TreePath("JamShellTreeRight"), backup + QStringLiteral("-2024"));
  });
}

// The completion list lives only while the user types in its box: leaving
// the box by a mnemonic, Tab, a click or a job closes it, the next keys go
// where the focus went, and only typing in the box opens it again.
TEST_F(DirectoriesTest, TheCompletionListClosesWhenItsBoxLosesTheFocus) {
  qor_test::MakeDirs(dir_.Sub("data/backup/sub"));
  qor_test::MakeDirs(dir_.Sub("data/backup-2024"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  const QString data = QString::fromStdString(dir_.Sub("data"));
  const QString typed = QString::fromStdString(dir_.Sub("data/backup/"));
  auto& folders = *static_cast<QFileSystemModel*>(Tree("JamShellTreeLeft").model());
  QAbstractItemView& list = *Left().completer()->popup();
  // Sends the keys to whichever widget holds the focus, as real typing would.
  const auto type = [](const QString& keys) {
    QTest::keyClicks(QApplication::focusWidget(), keys);
  };
  const struct {
    const char* Leave;
    std::function<void()> Act;
    const char* FocusAfter;  // the box the next keys reach, or none
  } kCases[] = {
      {"Alt+I", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier); },
       "TntComboBoxRight"},
      {"a click into the other box",
       [&] { QTest::mouseClick(Right().lineEdit(), Qt::LeftButton, {}, QPoint(5, 5)); },
       "TntComboBoxRight"},
      {"Tab", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }, nullptr},
      {"Escape", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); },
       "TntComboBoxLeft"},
      {"a click on Full, which starts a job",
       [&] { QTest::mouseClick(&Control("ButtonMirrorFull"), Qt::LeftButton); }, nullptr},
  };
  qor_test::RunInsideReportLoop(*form_, [&] {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.Leave);
      // The mirror is set each time, so a click on Full has two valid folders and starts a job.
      Right().setEditText(QString::fromStdString(dir_.Sub("mirror")));
      qor_test::Focus(*form_, *Left().lineEdit());
      Left().lineEdit()->clear();
      type(typed);
      ASSERT_TRUE(qor_test::PumpUntil(
          *form_, [&] { return list.isVisible(); }, std::chrono::seconds(20)));
      const QString right = Right().currentText();

      c.Act();
      EXPECT_FALSE(list.isVisible());
      // The folder model reporting a listing does not bring the list back.
      Q_EMIT folders.directoryLoaded(typed);
      Q_EMIT folders.directoryLoaded(data);
      // The condition never holds, so this call only lets queued events run for 200 milliseconds.
      qor_test::PumpUntil(
          *form_, [] { return false; }, std::chrono::milliseconds(200));
      EXPECT_FALSE(list.isVisible());

      if (c.FocusAfter == nullptr) {
        // Keys typed now would go to the tree or the button, where a tree's
        // type-ahead could pick any folder of the machine: the focus tells.
        const QWidget* const focus = QApplication::focusWidget();
        for (QComboBox* box : {&Left(), &Right()}) {
          EXPECT_TRUE(focus != box && focus != box->lineEdit()) << box->objectName().toStdString();
        }
      } else {
        type(QStringLiteral("xy"));
        // The typed "xy" must reach exactly one box, the one named in the case.
        const bool toLeft = std::string(c.FocusAfter) == "TntComboBoxLeft";
        EXPECT_EQ(Left().currentText().contains(u"xy"), toLeft)
            << Left().currentText().toStdString();
        EXPECT_EQ(Right().currentText().contains(u"xy"), !toLeft)
            << Right().currentText().toStdString();
      }
      // Closing the list must leave the typed text in place.
      EXPECT_TRUE(Left().currentText().startsWith(typed)) << Left().currentText().toStdString();
      // Waits for the job started by Full to finish before the next case begins.
      ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return !window_.JobRunning(); }));
    }
    // Typing in the box opens it again.
    qor_test::Focus(*form_, *Left().lineEdit());
    Left().lineEdit()->clear();
    // Typing again in the box, here the path without its last two characters, reopens the list.
    type(typed.left(typed.size() - 2));
    EXPECT_TRUE(qor_test::PumpUntil(
        *form_, [&] { return list.isVisible(); }, std::chrono::seconds(20)));
  });
}

// A folder dragged from a file manager (text/uri-list) onto either box or
// tree becomes that pane's directory; anything else is refused at the door.
TEST_F(DirectoriesTest, AFolderDroppedOntoABoxOrATreeBecomesItsDirectory) {
  qor_test::MakeDirs(dir_.Sub("dropped"));
  qor_test::MakeDirs(dir_.Sub("other"));
  qor_test::WriteFile(dir_.Sub("file.txt"), "x");
  const auto local = [&](const char* name) {
    return QUrl::fromLocalFile(QString::fromStdString(dir_.Sub(name)));
  };
  const struct {
    const char* Target;
    QList<QUrl> Urls;
    bool Taken;
  } kCases[] = {
      {"TntComboBoxLeft", {local("dropped")}, true},
      {"JamShellTreeRight", {local("dropped")}, true},
      {"TntComboBoxRight", {local("file.txt")}, false},
      {"JamShellTreeLeft", {local("dropped"), local("other")}, false},
      {"TntComboBoxLeft", {QUrl(QStringLiteral("https://example.org/dropped"))}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.Target << " " << c.Urls.constFirst().toString().toStdString());
    QWidget& target = Control(c.Target);
    // A combo box gets drag events through its line edit, and a tree through its viewport.
    QWidget* receiver = qobject_cast<QComboBox*>(&target) != nullptr
                            ? static_cast<QComboBox&>(target).lineEdit()
                            : static_cast<QTreeView&>(target).viewport();
    const bool left = std::string(c.Target).ends_with("Left");
    QComboBox& box = left ? Left() : Right();
    // The "/before" text marks the box, so a refused drop shows it unchanged.
    box.setEditText(QStringLiteral("/before"));
    QMimeData data;
    data.setUrls(c.Urls);
    const QPoint at = receiver->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(receiver, &enter);
    // Accepting or refusing already happens on drag enter.
    EXPECT_EQ(enter.isAccepted(), c.Taken);
    QDropEvent drop(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(receiver, &drop);
    // A taken drop sets the pane's box to the folder's path with no trailing slash.
    EXPECT_EQ(box.currentText(),
              c.Taken ? QString::fromStdString(dir_.Sub("dropped")) : QStringLiteral("/before"));
  }
}

}  // namespace
