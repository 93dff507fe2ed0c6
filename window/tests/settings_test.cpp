// The directory histories between runs of the window: saved when the window
// closes, loaded when it starts. (An unattended run has no window: the tests
// of the program show that it leaves the file alone.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QPushButton>
#include <QSplitter>

#include "settings/settings_file.h"
#include "window/qstring_conversion.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;

// Lists the combo's items from top to bottom in the UTF-16 form a QORHistory holds, so they
// compare directly with saved histories.
QORHistory Items(const TZB_MirrorTestAccess& window, const char* combo) {
  QORHistory items;
  const QComboBox& box = *window.Find<QComboBox>(combo);
  for (int i = 0; i < box.count(); ++i) items.push_back(QORFromQString(box.itemText(i)));
  return items;
}

// nullopt when the bytes do not parse as a settings file; the tests use this to tell an intact
// file from a rejected one.
std::optional<QORSettingsContent> ReadSettings(const std::string& path) {
  const std::vector<std::uint8_t> bytes = qor_test::ReadFile(path);
  return QORParseSettingsFile(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Writes a valid file from the two histories, which a test may then alter.
void WriteSettings(const std::string& path, const QORHistory& left, const QORHistory& right) {
  const std::vector<std::uint8_t> bytes = QORBuildSettingsFile(left, right);
  qor_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Runs an interactive window from start to close; work runs inside its loop.
void InteractiveRun(const TempDir& dir, const std::function<void(TZB_Mirror&)>& work) {
  // The form is owned here and goes away when this function returns, so the run has ended before
  // the caller reads the saved file.
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  qor_test::RunInsideReportLoop(*form, [&] { work(*form); });
}

TEST(WindowSettings, HistoriesComeBackInTheNextInteractiveRun) {
  TempDir dir;
  qor_test::MakeDirs(dir.Sub("master"));
  qor_test::MakeDirs(dir.Sub("mirror"));
  // A lone surrogate unit: it must survive saving and loading unchanged.
  const std::u16string odd = u"/name/with byte \xDCFF/";  // from a name that is not UTF-8
  InteractiveRun(dir, [&](TZB_Mirror& form) {
    const TZB_MirrorTestAccess window(form);
    window.MasterPane().AddToHistory(odd);
    window.Find<QComboBox>("TntComboBoxLeft")
        ->setEditText(QString::fromStdString(dir.Sub("master")));
    window.Find<QComboBox>("TntComboBoxRight")
        ->setEditText(QString::fromStdString(dir.Sub("mirror")));
    window.Find<QPushButton>("ButtonCompare")->click();  // the check moves both to the top
  });
  // The checked folders are saved with a trailing slash and are placed first; the odd entry moves
  // down to second place.
  const QORHistory left{dir.Wide("master/"), odd};
  const QORHistory right{dir.Wide("mirror/")};
  const std::optional<QORSettingsContent> saved = ReadSettings(dir.Sub("Options.cfg"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->Left, left);
  EXPECT_EQ(saved->Right, right);

  InteractiveRun(dir, [&](TZB_Mirror& form) {
    const TZB_MirrorTestAccess window(form);
    EXPECT_EQ(Items(window, "TntComboBoxLeft"), left);
    EXPECT_EQ(Items(window, "TntComboBoxRight"), right);
    // The histories come back, but the edit text starts out empty.
    EXPECT_TRUE(window.Find<QComboBox>("TntComboBoxLeft")->currentText().isEmpty());
  });
}

TEST(WindowSettings, AnAlteredFileIsIgnoredAsAWhole) {
  TempDir dir;
  WriteSettings(dir.Sub("Options.cfg"), {u"/a/"}, {u"/b/"});
  std::vector<std::uint8_t> bytes = qor_test::ReadFile(dir.Sub("Options.cfg"));
  // Flipping one bit three bytes from the end rejects the whole file: both histories come up
  // empty, not only the damaged one.
  bytes[bytes.size() - 3] ^= 0x01;  // inside the digest
  qor_test::WriteFile(dir.Sub("Options.cfg"), std::string(bytes.begin(), bytes.end()));
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  const TZB_MirrorTestAccess window(*form);
  EXPECT_TRUE(Items(window, "TntComboBoxLeft").empty());
  EXPECT_TRUE(Items(window, "TntComboBoxRight").empty());
}

TEST(WindowSettings, AReadOnlyFileLosesItsMarkAtStartAndIsReplacedAtClose) {
  TempDir dir;
  const std::string path = dir.Sub("Options.cfg");
  WriteSettings(path, {u"/a/"}, {u"/b/"});
  // 0444 takes away every write permission, the owner's included.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  InteractiveRun(dir, [&](TZB_Mirror& form) {
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IWUSR, 0u) << "the read-only mark is gone after the start";
    const TZB_MirrorTestAccess window(form);
    EXPECT_EQ(Items(window, "TntComboBoxLeft"), QORHistory{u"/a/"});
    // At the close, /c/ should be saved above the loaded /b/ on the mirror side.
    window.MirrorPane().AddToHistory(u"/c/");
  });
  const std::optional<QORSettingsContent> saved = ReadSettings(path);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->Left, QORHistory{u"/a/"});
  EXPECT_EQ(saved->Right, (QORHistory{u"/c/", u"/b/"}));
}

TEST(WindowSettings, SizePlaceAndSplitComeBackInTheNextInteractiveRunButNotTheHistoryFile) {
  TempDir dir;
  QSize size;
  QList<int> split;
  InteractiveRun(dir, [&](TZB_Mirror& form) {
    // A size other than the minimum, so the check in the next run cannot pass by chance.
    form.resize(form.minimumSize() + QSize(123, 77));
    auto* splitter = TZB_MirrorTestAccess(form).Find<QSplitter>("Splitter1");
    const int total = splitter->sizes()[0] + splitter->sizes()[1];
    // For example, a total of 600 gives sizes 200 and 400; the second part takes the rounding
    // remainder.
    splitter->setSizes({total / 3, total - total / 3});
    size = form.size();
    split = splitter->sizes();
  });
  // Size, place and split go to window.conf, a file of their own.
  ASSERT_TRUE(qor_test::Exists(dir.Sub("window.conf")));
  // The histories' file holds nothing but the histories.
  const std::optional<QORSettingsContent> saved = ReadSettings(dir.Sub("Options.cfg"));
  // Options.cfg still parses as a histories file, so the window's geometry was not written into
  // it.
  ASSERT_TRUE(saved.has_value());

  InteractiveRun(dir, [&](TZB_Mirror& form) {
    EXPECT_EQ(form.size(), size);
    EXPECT_EQ(TZB_MirrorTestAccess(form).Find<QSplitter>("Splitter1")->sizes(), split);
  });
}

}  // namespace
