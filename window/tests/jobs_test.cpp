// The job buttons driven from inside the report loop with the real worker on
// real directories: what the window lets the user do before, during and after
// each job, Cancel, and the refusals.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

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

    // A close request is refused while the job runs; the loop goes on.
    EXPECT_FALSE(form_->close());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(window_.ReportLoopActive());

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
