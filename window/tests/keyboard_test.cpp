// The window without a mouse: the tab order through every control, the log
// giving Tab back, Enter on a focused button, Escape cancelling a job, the
// mnemonics, the focus after a job, and folders opened by Enter, not by arrows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <map>
#include <set>

#include "window/qstring_conversion.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;
using Names = std::vector<std::string>;

class KeyboardTest : public qor_test::ShownFormTest {
 protected:
  static std::string FocusName() {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName().toStdString() : std::string("(none)");
  }
  // Presses a key where the keyboard focus is, as the user does.
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  // The controls the focus visits, starting after the one that has it.
  Names Walk(Qt::Key key, Qt::KeyboardModifiers modifiers, int steps) {
    Names visited;
    for (int i = 0; i < steps; ++i) {
      Press(key, modifiers);
      visited.push_back(FocusName());
    }
    return visited;
  }
};

TEST_F(KeyboardTest, TabWalksEveryControlAndTheLogGivesTabBack) {
  // A log with rows and a current row, which Tab used to move between.
  for (int i = 0; i < 30; ++i) form_->AddLogLine(u"line", 1);
  form_->RefreshLogView();
  auto& log = *window_.Find<QTableView>("TntListView1");
  log.setCurrentIndex(log.model()->index(3, 0));

  qor_test::Focus(*form_, Control("TntComboBoxLeft"));
  // Grey controls are passed over: Subtract, the after-compare buttons and
  // Save Log wait for a compare and a first job.
  const Names forward = {
      "JamShellTreeLeft", "TntComboBoxRight", "JamShellTreeRight",  "TntListView1",
      "RadioGroup1Item1", "CheckBox1",        "CheckBox2",          "CheckBox3",
      "ButtonJobOptions", "ButtonSwap",       "ButtonMirrorFull",   "ButtonMirrorAppend",
      "ButtonCompare",    "ButtonClear",      "CheckBoxErrorsOnly", "TntComboBoxLeft"};
  EXPECT_EQ(Walk(Qt::Key_Tab, Qt::NoModifier, static_cast<int>(forward.size())), forward);
  EXPECT_EQ(log.currentIndex().row(), 3) << "Tab moved inside the log";

  Names backward(forward.rbegin() + 1, forward.rend());
  backward.push_back("TntComboBoxLeft");
  EXPECT_EQ(Walk(Qt::Key_Backtab, Qt::ShiftModifier, static_cast<int>(backward.size())), backward);

  // In the compare types the arrow keys choose; Tab then enters at the new choice.
  for (int step = 0; step < 5; ++step) Press(Qt::Key_Tab);
  ASSERT_EQ(FocusName(), "RadioGroup1Item1");
  Press(Qt::Key_Down);
  EXPECT_EQ(FocusName(), "RadioGroup1Item2");
  EXPECT_TRUE(static_cast<QAbstractButton&>(Control("RadioGroup1Item2")).isChecked());
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "RadioGroup1Item2");
}

TEST_F(KeyboardTest, MnemonicsAreUniqueAndTheCaptionsLeadToTheirBoxes) {
  // Each window (the form, the "More options..." dialog) is a scope of its own.
  std::map<const QWidget*, std::set<QString>> keys;
  int marked = 0;
  for (const QAbstractButton* button : form_->findChildren<QAbstractButton*>()) {
    // Cancel has Escape; the log's corner button is no control of the window.
    if (button->objectName() == "ButtonCancel" || button->objectName().isEmpty()) continue;
    const QKeySequence key = QKeySequence::mnemonic(button->text());
    EXPECT_FALSE(key.isEmpty()) << button->objectName().toStdString() << " has no mnemonic";
    EXPECT_TRUE(keys[button->window()].insert(key.toString()).second)
        << key.toString().toStdString() << " twice, at " << button->objectName().toStdString();
    if (button->window() == form_.get()) ++marked;
  }
  EXPECT_EQ(marked, 4 + 4 + 11) << "compare types, check boxes and buttons";
  EXPECT_EQ(static_cast<QPushButton&>(Control("ButtonCancel")).shortcut(),
            QKeySequence(Qt::Key_Escape));

  const struct {
    const char* Label;
    const char* Box;
  } kCaptions[] = {{"Label1", "TntComboBoxLeft"}, {"Label2", "TntComboBoxRight"}};
  qor_test::Focus(*form_, Control("ButtonClear"));
  for (const auto& c : kCaptions) {
    const QString caption = window_.Find<QLabel>(c.Label)->text();
    const QKeySequence key = QKeySequence::mnemonic(caption);
    EXPECT_TRUE(keys[form_.get()].insert(key.toString()).second) << c.Label;
    Press(static_cast<Qt::Key>(key[0].key()), Qt::AltModifier);
    EXPECT_EQ(FocusName(), c.Box);
  }
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonAndTheFocusComesBackAfterTheJob) {
  qor_test::MakeDirs(dir_.Sub("master"));
  qor_test::MakeDirs(dir_.Sub("mirror"));
  qor_test::WriteFile(dir_.Sub("master/a.txt"), "a");
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(key);
      const std::uint32_t lines = window_.LogStore().Count();
      qor_test::Focus(*form_, Control("ButtonCompare"));
      Press(key);
      std::string focusWhileRunning;
      ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
        if (window_.JobRunning() && focusWhileRunning.empty()) focusWhileRunning = FocusName();
        return window_.LogStore().Count() > lines && !window_.JobRunning() &&
               qor_test::LogTexts(*form_).back().empty();
      }));
      EXPECT_TRUE(LogHas(u"Compare finished"));
      // Not the master box with its text selected, where a key would replace the path.
      EXPECT_EQ(focusWhileRunning, "TntListView1");
      EXPECT_EQ(FocusName(), "ButtonCompare");
    }
  });
}

TEST_F(KeyboardTest, EscapeCancelsARunningJob) {
  // Two equal sparse files big enough that a binary comparison runs for a while.
  for (const char* side : {"master", "mirror"}) {
    qor_test::MakeDirs(dir_.Sub(side));
    const int fd =
        open((dir_.Sub(side) + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
    close(fd);
  }
  qor_test::RunInsideReportLoop(*form_, [&] {
    SetPaths(dir_.Sub("master"), dir_.Sub("mirror"));
    QTest::mouseClick(window_.Find<QWidget>("RadioGroup1Item2"), Qt::LeftButton);  // Size+Binary
    qor_test::Focus(*form_, Control("ButtonCompare"));
    Press(Qt::Key_Space);
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return window_.JobRunning(); }));
    // A press that falls before the job's first reports is dropped with them
    // (the window clears a stale cancel), so Escape is pressed until it ends.
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] {
      if (window_.JobRunning()) Press(Qt::Key_Escape);
      return !window_.JobRunning() && LogHas(u"Process canceled");
    }));
    EXPECT_FALSE(LogHas(u"Compare finished"));
    EXPECT_TRUE(window_.Find<QLabel>("LabelStatus")->text().contains(u"cancelled after"));
    EXPECT_EQ(FocusName(), "ButtonCompare");
  });
}

TEST_F(KeyboardTest, ArrowKeysMoveThroughFoldersWithoutOpeningThemEnterAndClicksOpenThem) {
  for (const char* sub : {"t/a/inner", "t/b/inner", "t/c/inner"}) qor_test::MakeDirs(dir_.Sub(sub));
  auto& tree = *window_.Find<QTreeView>("JamShellTreeLeft");
  auto* model = static_cast<QFileSystemModel*>(tree.model());
  const auto folder = [&](const char* name) {
    return model->index(QString::fromStdString(dir_.Sub(name)));
  };
  qor_test::RunInsideReportLoop(*form_, [&] {
    // Typing the folder opens it in the tree.
    qor_test::TypeInto(*window_.Find<QComboBox>("TntComboBoxLeft"),
                       QString::fromStdString(dir_.Sub("t")));
    ASSERT_TRUE(qor_test::PumpUntil(*form_, [&] { return model->rowCount(folder("t")) == 3; }));
    qor_test::Focus(*form_, tree);
    // Down from the folder passes its three children, in the model's order.
    std::set<QModelIndex> passed;
    for (int step = 0; step < 3; ++step) {
      Press(Qt::Key_Down);
      EXPECT_EQ(tree.currentIndex().parent(), folder("t"));
      passed.insert(tree.currentIndex());
    }
    EXPECT_EQ(passed, (std::set<QModelIndex>{folder("t/a"), folder("t/b"), folder("t/c")}));
    for (const char* name : {"t/a", "t/b", "t/c"}) {
      EXPECT_FALSE(tree.isExpanded(folder(name))) << name << " opened by an arrow key";
    }
    // The keys chose the folder: its path is the pane's directory.
    const QModelIndex last = tree.currentIndex();
    EXPECT_EQ(window_.Find<QComboBox>("TntComboBoxLeft")->currentText(), model->filePath(last));
    Press(Qt::Key_Return);
    EXPECT_TRUE(tree.isExpanded(last));
    Press(Qt::Key_Return);
    EXPECT_FALSE(tree.isExpanded(last));

    const QRect b = tree.visualRect(folder("t/b"));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(b.left() + 4, b.center().y()));
    EXPECT_TRUE(tree.isExpanded(folder("t/b")));
    EXPECT_EQ(tree.currentIndex(), folder("t/b"));
  });
}

}  // namespace
