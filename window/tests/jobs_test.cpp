// The job buttons driven from inside the report loop with the real worker on
// real directories: what the window lets the user do before, during and after
// each job, Cancel, and the refusals.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "control/figures_text.h"
#include "window/qstring_conversion.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;

class JobsTest : public qor_test::ShownFormTest {
 protected:
  void Click(const char* name) { static_cast<QAbstractButton&>(Control(name)).click(); }
  // Pumps until the job started by the last click has ended with the given line.
  void RunUntilLine(std::u16string_view endText) {
    ASSERT_TRUE(
        qor_test::PumpUntil(*form_, [&] { return LogHas(endText) && !window_.JobRunning(); }))
        << "the job never ended with " << qor_test::Narrow(endText);
  }
  // Lets the pump run for a while, for things that must not happen.
  void PumpFor(std::chrono::milliseconds duration) {
    qor_test::PumpUntil(
        *form_, [] { return false; }, duration);
  }
  std::vector<std::string> EnabledControls() {
    std::vector<std::string> enabled;
    for (const char* name :
         {"ButtonMirrorFull",  "ButtonMirrorAppend",  "ButtonCompare",    "ButtonSubstract",
          "ButtonCompareFull", "ButtonCompareAppend", "ButtonReset",      "ButtonClear",
          "ButtonSave",        "ButtonCancel",        "CheckBox1",        "Label3",
          "CheckBox2",         "CheckBox3",           "JamShellTreeLeft", "JamShellTreeRight",
          "RadioGroup1",       "TntComboBoxLeft",     "TntComboBoxRight", "TntListView1"}) {
      if (Control(name).isEnabled()) enabled.emplace_back(name);
    }
    return enabled;
  }
  // The caption as the user reads it, without the mark of its mnemonic.
  std::string Label2() { return window_.Find<QLabel>("Label2")->text().remove(u'&').toStdString(); }
};

using Names = std::vector<std::string>;
const Names kIdleNothingHeld = {"ButtonMirrorFull", "ButtonMirrorAppend", "ButtonCompare",
                                "ButtonClear",      "ButtonSave",         "CheckBox1",
                                "Label3",           "CheckBox2",          "CheckBox3",
                                "JamShellTreeLeft", "JamShellTreeRight",  "RadioGroup1",
                                "TntComboBoxLeft",  "TntComboBoxRight",   "TntListView1"};
const Names kIdleResultHeld = {"ButtonMirrorFull",
                               "ButtonMirrorAppend",
                               "ButtonCompare",
                               "ButtonSubstract",
                               "ButtonCompareFull",
                               "ButtonCompareAppend",
                               "ButtonReset",
                               "ButtonClear",
                               "ButtonSave",
                               "CheckBox1",
                               "Label3",
                               "CheckBox2",
                               "CheckBox3",
                               "JamShellTreeLeft",
                               "JamShellTreeRight",
                               "RadioGroup1",
                               "TntComboBoxLeft",
                               "TntComboBoxRight",
                               "TntListView1"};
const Names kRunning = {"ButtonCancel", "RadioGroup1", "TntComboBoxLeft", "TntComboBoxRight",
                        "TntListView1"};

TEST_F(JobsTest, CompareKeepsItsResultUntilReset) {
  qor_test::MakeDirs(dir_.Sub("master/sub"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("master/a.txt"), "x");
  qor_test::WriteFile(dir_.Sub("master/sub/b.txt"), "b");
  qor_test::WriteFile(dir_.Sub("mirror/a.txt"), "yy");
  qor_test::WriteFile(dir_.Sub("mirror/c.txt"), "c");
  const std::u16string mirror = dir_.Wide("mirror/");

  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("ButtonCompare");
    // The click alone changes nothing on the window: only reports do.
    EXPECT_TRUE(Control("ButtonCompare").isEnabled());
    EXPECT_FALSE(Control("ButtonCancel").isEnabled());
    RunUntilLine(u"Compare finished");

    EXPECT_TRUE(window_.CompareResultHeld());
    EXPECT_EQ(EnabledControls(), kIdleResultHeld);
    EXPECT_EQ(Label2(), "Mirror Directory / Second Mirror Directory");
    EXPECT_TRUE(LogHas(u"File has different size - " + mirror + u"a.txt"));
    EXPECT_TRUE(LogHas(u"Not need - " + mirror + u"c.txt"));
    EXPECT_EQ(qor_test::LogTexts(*form_).back(), u"");

    const std::uint32_t lines = window_.LogStore().Count();
    Click("ButtonReset");
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return !window_.CompareResultHeld(); }));
    EXPECT_EQ(EnabledControls(), kIdleNothingHeld);
    EXPECT_EQ(Label2(), "Mirror Directory");
    EXPECT_EQ(window_.LogStore().Count(), lines) << "a reset writes no line";
  });
}

TEST_F(JobsTest, AKeptResultIsAppliedToTheMirrorWithoutScanningAgain) {
  qor_test::MakeDirs(dir_.Sub("master/sub"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("master/sub/b.txt"), "bbb");
  qor_test::WriteFile(dir_.Sub("mirror/stale.txt"), "old");

  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("ButtonCompare");
    RunUntilLine(u"Compare finished");
    Click("ButtonCompareFull");
    RunUntilLine(u"Mirror After Compare (full) finished");
    // The result is kept for another mirror directory.
    EXPECT_EQ(EnabledControls(), kIdleResultHeld);
  });
  EXPECT_EQ(qor_test::ReadFile(dir_.Sub("mirror/sub/b.txt")),
            (std::vector<std::uint8_t>{'b', 'b', 'b'}));
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("mirror/stale.txt")));
}

TEST_F(JobsTest, MirrorRequestsCarryTheCompareTypeOfTheWindow) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  // Same size, different content: only a binary comparison tells them apart.
  qor_test::WriteFile(dir_.Sub("master/same-size.txt"), "new!");
  qor_test::WriteFile(dir_.Sub("mirror/same-size.txt"), "old!");

  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("RadioGroup1Item0");  // "Size"
    Click("ButtonMirrorAppend");
    RunUntilLine(u"Mirror (append) finished");
    EXPECT_EQ(qor_test::ReadFile(dir_.Sub("mirror/same-size.txt")),
              (std::vector<std::uint8_t>{'o', 'l', 'd', '!'}));

    Click("RadioGroup1Item2");  // "Size+Binary"
    Click("ButtonMirrorFull");
    RunUntilLine(u"Mirror (full) finished");
  });
  EXPECT_EQ(qor_test::ReadFile(dir_.Sub("mirror/same-size.txt")),
            (std::vector<std::uint8_t>{'n', 'e', 'w', '!'}));
}

TEST_F(JobsTest, DuringAJobOnlyCancelTheCompareTypeTheComboBoxesAndTheLogAreUsable) {
  qor_test::MakeLongComparison(dir_);
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("RadioGroup1Item2");  // "Size+Binary": every block is read
    Click("ButtonCompare");
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return window_.JobRunning(); }));
    EXPECT_EQ(EnabledControls(), kRunning);
    // Choosing a type that compares times leaves the DOS option grey with the others.
    for (const char* item : {"RadioGroup1Item1", "RadioGroup1Item3"}) {
      Click(item);
      EXPECT_FALSE(Control("CheckBox3").isEnabled()) << item;
    }
    Click("RadioGroup1Item2");

    // Cancel ends the job; a press that falls before the job's first reports
    // is dropped with them, so it is pressed until the job ends.
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
      if (Control("ButtonCancel").isEnabled()) Click("ButtonCancel");
      return !window_.JobRunning();
    }));
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return LogHas(u"Process canceled"); }));
    EXPECT_FALSE(LogHas(u"Compare finished"));
    EXPECT_FALSE(window_.CompareResultHeld());
    EXPECT_EQ(EnabledControls(), kIdleNothingHeld);
  });
  EXPECT_FALSE(form_->isVisible()) << "closing succeeds once the job has ended";
}

// A full mirror from an empty master (a disk that did not mount) asks first;
// Enter takes the default No and leaves the mirror as it was, Yes empties it.
// An append mirror deletes nothing and asks nothing.
TEST_F(JobsTest, AFullMirrorFromAnEmptyMasterAsksFirstAndNoTouchesNothing) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror/kept"));
  qor_test::WriteFile(dir_.Sub("mirror/kept/a.txt"), "a");
  // The question before many deletions comes after this one; its own tests answer it.
  window_.Find<QCheckBox>("AskBeforeDeletingBox")->setChecked(false);
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    const struct {
      const char* Button;
      std::optional<int> Key;  // the answer typed into the question; none: no question
      bool MirrorEmptied;
    } kCases[] = {
        {"ButtonMirrorAppend", std::nullopt, false},
        {"ButtonMirrorFull", Qt::Key_Return, false},
        {"ButtonMirrorFull", Qt::Key_Escape, false},
        {"ButtonMirrorFull", Qt::Key_Y, true},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.Button);
      QString asked;
      qor_test::AnswerNextQuestion(c.Key.value_or(Qt::Key_Escape), &asked);
      const std::uint32_t lines = window_.LogStore().Count();
      Click(c.Button);
      EXPECT_EQ(asked, c.Key ? QStringLiteral(
                                   "The master directory is empty: the mirror would be emptied. "
                                   "Mirror anyway?")
                             : QString());
      qor_test::CloseQuestions();
      if (c.Key && !c.MirrorEmptied) {
        PumpFor(std::chrono::milliseconds(200));
        EXPECT_FALSE(window_.JobRunning());
        EXPECT_EQ(qor_test::LogTexts(*form_).back(),
                  u"Master directory is empty - " + dir_.Wide("master/"));
        EXPECT_EQ(window_.LogStore().Count(), lines + 1);
      } else {
        RunUntilLine(c.MirrorEmptied ? u"Mirror (full) finished" : u"Mirror (append) finished");
      }
      EXPECT_EQ(std::filesystem::exists(dir_.Sub("mirror/kept/a.txt")), !c.MirrorEmptied);
    }
  });
}

// A close request while a job is on its way or running cancels the job and
// closes the window once its last report is in, whenever it comes.
TEST(JobsClose, ACloseWhileAJobStartsOrRunsCancelsItThenCloses) {
  TempDir dir;
  qor_test::MakeLongComparison(dir);
  for (const bool waitUntilRunning : {false, true}) {
    SCOPED_TRACE(waitUntilRunning ? "while it runs" : "right after the click");
    auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
    TZB_MirrorTestAccess window(*form);
    qor_test::RunInsideReportLoop(*form, [&] {
      window.Find<QComboBox>("TntComboBoxLeft")
          ->setEditText(QString::fromStdString(dir.Sub("master")));
      window.Find<QComboBox>("TntComboBoxRight")
          ->setEditText(QString::fromStdString(dir.Sub("mirror")));
      window.Find<QAbstractButton>("RadioGroup1Item2")->click();  // "Size+Binary": reads for long
      window.Find<QAbstractButton>("ButtonCompare")->click();
      if (waitUntilRunning) {
        ASSERT_TRUE(qor_test::PumpUntil(*form, [&] { return window.JobRunning(); }));
      }

      EXPECT_FALSE(form->close()) << "the job is cancelled first";
      EXPECT_TRUE(form->isVisible());
      ASSERT_TRUE(qor_test::PumpUntil(*form, [&] { return !form->isVisible(); }));
      EXPECT_FALSE(window.JobRunning());
      const std::vector<std::u16string> lines = qor_test::LogTexts(*form);
      EXPECT_NE(std::find(lines.begin(), lines.end(), u"Process canceled"), lines.end());
      EXPECT_EQ(std::find(lines.begin(), lines.end(), u"Compare finished"), lines.end());
    });
  }
}

// A cancel in the middle of a copy pass: every file that reached the mirror
// has its line in the log, and the status line counts them all.
TEST_F(JobsTest, AfterACancelTheLogHoldsEveryFilePlaced) {
  for (int folder = 0; folder < 20; ++folder) {
    const std::string path = dir_.Sub("master/d" + std::to_string(folder));
    qor_test::MakeDirs(path);
    for (int file = 0; file < 200; ++file) {
      qor_test::WriteFile(path + "/f" + std::to_string(file), "content");
    }
  }
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("ButtonMirrorFull");
    ASSERT_TRUE(
        qor_test::PumpUntil(*form_, [&] { return window_.Controller().Tally().Copied > 0; }));
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
      if (Control("ButtonCancel").isEnabled()) Click("ButtonCancel");
      return !window_.JobRunning();
    }));
    RunUntilLine(u"Process canceled");
  });
  std::int64_t placed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Sub("mirror"))) {
    if (entry.is_regular_file()) ++placed;
  }
  std::int64_t logged = 0;
  for (const std::u16string& line : qor_test::LogTexts(*form_)) {
    if (line.starts_with(u"File is copied - ")) ++logged;
  }
  EXPECT_LT(placed, 4000) << "the job ended before the cancel";
  EXPECT_EQ(logged, placed);
  EXPECT_EQ(window_.Controller().Tally().Copied, placed);
  const QString copied = QString::fromStdString(QORCountText(placed)) + QStringLiteral(" copied");
  EXPECT_TRUE(window_.Find<QLabel>("LabelStatus")->text().contains(copied))
      << window_.Find<QLabel>("LabelStatus")->text().toStdString();
}

// Swap exchanges the two directories, by click or Alt+W, and the trees
// follow; while a job runs it is grey and Alt+W does nothing.
TEST_F(JobsTest, SwapExchangesTheDirectoriesExceptWhileAJobRuns) {
  qor_test::MakeLongComparison(dir_);
  const QString master = QString::fromStdString(dir_.Sub("master"));
  const QString mirror = QString::fromStdString(dir_.Sub("mirror"));
  auto& left = *window_.Find<QComboBox>("TntComboBoxLeft");
  auto& right = *window_.Find<QComboBox>("TntComboBoxRight");
  // A mnemonic clicks its button a moment later, as the button shows the press.
  const auto pressAltW = [&] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
    PumpFor(std::chrono::milliseconds(300));
  };
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    QTest::mouseClick(&Control("ButtonSwap"), Qt::LeftButton);
    EXPECT_EQ(left.currentText(), mirror);
    EXPECT_EQ(right.currentText(), master);
    qor_test::Focus(*form_, *left.lineEdit());
    pressAltW();
    EXPECT_EQ(left.currentText(), master);
    EXPECT_EQ(right.currentText(), mirror);

    Click("RadioGroup1Item2");  // "Size+Binary": reads for long
    Click("ButtonCompare");
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return window_.JobRunning(); }));
    EXPECT_FALSE(Control("ButtonSwap").isEnabled());
    qor_test::Focus(*form_, *left.lineEdit());
    pressAltW();
    // Nothing swaps (the box takes the key as typing, as it takes any key
    // without a mnemonic).
    EXPECT_TRUE(left.currentText().startsWith(master));
    EXPECT_EQ(right.currentText(), mirror);
  });
}

TEST_F(JobsTest, ButtonsDoNothingVisibleWithoutTwoExistingDirectories) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::RunInsideReportLoop(*form_, [&] {
    for (const auto& [master, mirror] :
         {std::pair{std::string(), std::string()}, std::pair{dir_.Sub("master"), std::string()},
          std::pair{dir_.Sub("master"), dir_.Sub("missing")}}) {
      SetPaths(master, mirror);
      for (const char* button : {"ButtonMirrorFull", "ButtonMirrorAppend", "ButtonCompare"}) {
        Click(button);
      }
    }
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(window_.LogStore().Count(), 0u);
    // Still the design state: "Save Log" waits for the end of a first job.
    Names designState = kIdleNothingHeld;
    std::erase(designState, "ButtonSave");
    EXPECT_EQ(EnabledControls(), designState);
  });
}

TEST_F(JobsTest, ResetWithIdenticalDirectoriesIsRefusedAndKeepsTheResult) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    Click("ButtonCompare");
    RunUntilLine(u"Compare finished");
    SetPaths(dir_.Sub("mirror"), dir_.Sub("mirror/"));
    Click("ButtonReset");
    EXPECT_EQ(qor_test::LogTexts(*form_).back(), u"Master and Mirror directories are identical");
    // The check's own line reaches the view with the next turn of the loop.
    const int lines = static_cast<int>(window_.LogStore().Count());
    EXPECT_TRUE(qor_test::PumpUntil(
        *form_, [&] { return window_.LogModel().rowCount() == lines; }, std::chrono::seconds(5)));
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(window_.CompareResultHeld());
  });
}

TEST_F(JobsTest, SizeOnlyDisablesTheDosOptionUntilTheNextJobEnds) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    for (const auto& [item, enabled] :
         {std::pair{"RadioGroup1Item0", false}, std::pair{"RadioGroup1Item1", true},
          std::pair{"RadioGroup1Item2", false}, std::pair{"RadioGroup1Item3", true}}) {
      Click(item);
      EXPECT_EQ(Control("CheckBox3").isEnabled(), enabled) << item;
    }
    Click("RadioGroup1Item0");
    Click("ButtonCompare");
    RunUntilLine(u"Compare finished");
    EXPECT_TRUE(Control("CheckBox3").isEnabled());
    EXPECT_TRUE(static_cast<QRadioButton&>(Control("RadioGroup1Item0")).isChecked());
  });
}

}  // namespace
