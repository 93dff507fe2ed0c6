// The job options beyond the panel's, driven through their dialog: what jobs
// get from them, that they come back in the next run from the window's own
// settings file (Options.cfg stays as it is), and the question a full mirror
// asks before many deletions, answered both ways through its buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "settings/settings_file.h"
#include "window/job_options_dialog.h"
#include "window/qstring_conversion.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;

TEST(ExclusionsBox, PatternsComeOneALineOrSeparatedBySemicolons) {
  const struct {
    const char* Text;
    std::vector<std::u16string> Patterns;
  } kCases[] = {
      {"", {}},
      {"*.tmp\ncache/\r\n/build", {u"*.tmp", u"cache/", u"/build"}},
      {"*.tmp; cache/ ;;\n\n  !keep.tmp  ", {u"*.tmp", u"cache/", u"!keep.tmp"}},
      {"a\\;b;c", {u"a\\;b", u"c"}},  // an escaped ';' stays in its pattern
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(QORPatternsFromBoxText(QString::fromUtf8(c.Text)), c.Patterns);
  }
}

class JobOptionsTest : public qor_test::ShownFormTest {
 protected:
  // Opens the dialog through its button, as the user does.
  QDialog& OpenDialog() {
    window_.Find<QPushButton>("ButtonJobOptions")->click();
    auto* dialog = window_.Find<QDialog>("JobOptionsDialog");
    EXPECT_TRUE(dialog != nullptr && dialog->isVisible());
    return *dialog;
  }
  template <class Control>
  static Control& In(QDialog& dialog, const char* name) {
    auto* control = dialog.findChild<Control*>(QLatin1String(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }
};

TEST_F(JobOptionsTest, TheDialogsChoicesGoIntoEveryJobAndComeBackInTheNextRun) {
  // The defaults: nothing excluded, deleted files deleted, a question above
  // 1,000 entries or a quarter of the mirror.
  const QORJobSetup before = form_->CurrentSetup();
  EXPECT_TRUE(before.Exclusions.empty());
  EXPECT_EQ(before.Keep, QORKeepOptions{});
  EXPECT_FALSE(before.Verify);
  EXPECT_EQ(before.AskBeforeDeleting, (QORDeletionQuestion{.Entries = 1000, .Percent = 25}));
  EXPECT_EQ(before.CallsInFlight, 0);  // automatic

  qor_test::RunInsideReportLoop(*form_, [&] {
    QDialog& dialog = OpenDialog();
    In<QPlainTextEdit>(dialog, "ExclusionsBox")
        .setPlainText(QStringLiteral("*.tmp; cache/\n/build"));
    In<QComboBox>(dialog, "DeletedFilesBox").setCurrentIndex(1);  // a versions folder
    In<QLineEdit>(dialog, "VersionsFolderEdit").setText(QStringLiteral("/backup/versions"));
    In<QSpinBox>(dialog, "KeepDaysBox").setValue(30);
    In<QCheckBox>(dialog, "VerifyBox").setChecked(true);
    In<QSpinBox>(dialog, "AskAboveEntriesBox").setValue(50);
    In<QSpinBox>(dialog, "CallsInFlightBox").setValue(12);
    dialog.reject();
  });
  const QORJobSetup expected = [&] {
    QORJobSetup setup = before;
    setup.Exclusions = {u"*.tmp", u"cache/", u"/build"};
    setup.Keep = {
        .Place = EntriesToVersions, .VersionsFolder = u"/backup/versions", .KeepDays = 30};
    setup.Verify = true;
    setup.AskBeforeDeleting = {.Entries = 50, .Percent = 25};
    setup.CallsInFlight = 12;
    return setup;
  }();
  EXPECT_EQ(form_->CurrentSetup(), expected);
  form_.reset();

  // Options.cfg keeps its format, with the histories alone; the window's own
  // file holds these.
  const std::vector<std::uint8_t> options = qor_test::ReadFile(dir_.Sub("Options.cfg"));
  EXPECT_TRUE(
      QORParseSettingsFile(options.data(), static_cast<std::int64_t>(options.size())).has_value());
  const std::vector<std::uint8_t> own = qor_test::ReadFile(dir_.Sub("window.conf"));
  const std::string ownText(own.begin(), own.end());
  EXPECT_NE(ownText.find("VersionsFolder=/backup/versions"), std::string::npos) << ownText;
  auto next = qor_test::MakeShownForm(qor_test::StartupIn(dir_));
  EXPECT_EQ(next->CurrentSetup(), expected);
}

class DeletionQuestionTest : public JobOptionsTest {
 protected:
  // A mirror of four entries of which the full mirror would delete three.
  void SetUp() override {
    qor_test::MakeDirs(dir_.Sub("master"));
    qor_test::MakeDirs(dir_.Sub("mirror/old"));
    qor_test::WriteFile(dir_.Sub("master/a.txt"), "a");
    qor_test::WriteFile(dir_.Sub("mirror/a.txt"), "a");
    qor_test::WriteFile(dir_.Sub("mirror/old/b.txt"), "bb");
    qor_test::WriteFile(dir_.Sub("mirror/c.txt"), "ccc");
    qor_test::WriteFile(dir_.Sub("master/new.txt"), "new");
  }

  // Starts a full mirror and answers its question with the button given.
  void RunAnswering(QMessageBox::StandardButton answer, std::u16string_view endText) {
    qor_test::RunInsideReportLoop(*form_, [&] {
      SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
      window_.Find<QPushButton>("ButtonMirrorFull")->click();
      QMessageBox* box = nullptr;
      ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
        box = window_.Find<QMessageBox>("DeletionQuestion");
        return box != nullptr && box->isVisible();
      }));
      // The worker waits: nothing is deleted or copied while the window asks.
      EXPECT_TRUE(window_.JobRunning());
      EXPECT_TRUE(qor_test::Exists(dir_.Sub("mirror/c.txt")));
      EXPECT_FALSE(qor_test::Exists(dir_.Sub("mirror/new.txt")));
      EXPECT_TRUE(box->text().contains(QStringLiteral("delete 3 of the 4 entries")))
          << box->text().toStdString();
      box->button(answer)->click();
      ASSERT_TRUE(
          qor_test::PumpUntil(*form_, [&] { return LogHas(endText) && !window_.JobRunning(); }));
    });
  }
};

TEST_F(DeletionQuestionTest, NoLeavesBothTreesUntouched) {
  RunAnswering(QMessageBox::No, u"Mirror (full) finished");
  EXPECT_TRUE(qor_test::Exists(dir_.Sub("mirror/c.txt")));
  EXPECT_TRUE(qor_test::Exists(dir_.Sub("mirror/old/b.txt")));
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("mirror/new.txt")));
}

TEST_F(DeletionQuestionTest, YesLetsTheMirrorGoOn) {
  RunAnswering(QMessageBox::Yes, u"Mirror (full) finished");
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("mirror/c.txt")));
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("mirror/old")));
  EXPECT_TRUE(qor_test::Exists(dir_.Sub("mirror/new.txt")));
}

}  // namespace
