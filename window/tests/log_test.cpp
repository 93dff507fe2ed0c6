// The log in the window: row colours, rows that no name can break, Clear
// Log, Save Log, and the view that follows the newest line or keeps the
// reader's place while lines arrive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <climits>

#include "control/log_colors.h"
#include "engine/protocol.h"
#include "window/log_model.h"
#include "window/tests/shown_form_test.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::LogFileBytes;
using qor_test::TempDir;

TEST(LogColors, EachIndexHasItsColourAndEveryOtherIndexIsWhite) {
  const struct {
    std::int32_t Index;
    QColor Color;
  } kCases[] = {
      {0, QColor(0xFF, 0xFF, 0xFF)},
      {1, QColor(0x80, 0xFF, 0x80)},
      {2, QColor(0xE0, 0xE0, 0x80)},
      {3, QColor(0xFF, 0x80, 0xFF)},
      {4, QColor(0xFF, 0xFF, 0x80)},
      {5, QColor(0xFF, 0x80, 0x80)},
      {6, QColor(0xC0, 0xC0, 0xC0)},
      {7, QColor(0xFF, 0xC0, 0x80)},
      {8, Qt::white},
      {-1, Qt::white},
      {INT_MIN, Qt::white},
      {INT_MAX, Qt::white},
  };
  TempDir dir;
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir));
  const TZB_MirrorTestAccess window(*form);
  for (const auto& c : kCases) form->AddLogLine(u"line", c.Index);
  form->RefreshLogView();
  const QORLogModel& model = window.LogModel();
  for (int row = 0; row < model.rowCount(); ++row) {
    SCOPED_TRACE(kCases[row].Index);
    const QModelIndex index = model.index(row);
    EXPECT_EQ(model.data(index, Qt::BackgroundRole).value<QBrush>().color(), kCases[row].Color);
    EXPECT_EQ(model.data(index, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    EXPECT_EQ(model.data(index, Qt::DisplayRole).toString(), "line");
  }
}

TEST(LogColors, ARowBeyondTheStoreIsEmptyAndWhite) {
  QORListItems store;
  store.AddLine(u"only line", 5);
  QORLogModel model(store);
  model.SetRowCount(3);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), "only line");
  EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), "");
  EXPECT_EQ(model.data(model.index(2), Qt::BackgroundRole).value<QBrush>().color(),
            QColor(Qt::white));
}

// A row shows its line as the log file holds it: a line break or another
// control character in a name is shown as text, so no name forges a row; a
// byte of a name that is not UTF-8 reads as \xHH.
TEST(LogRows, ANameCannotBreakItsRow) {
  QORListItems store;
  store.AddLine(u"File is copied - /r/a\nFile is deleted - /etc/passwd", 1);
  store.AddLine(u"Error opening file - /m/caf\xDCE9\r\t\x2028", 5);
  store.AddLine(u"File is copied - /r/plain", 1);
  QORLogModel model(store);
  model.SetRowCount(3);
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(),
            "File is copied - /r/a\\nFile is deleted - /etc/passwd");
  EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(),
            "Error opening file - /m/caf\\xE9\\r\\t\\u2028");
  EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), "File is copied - /r/plain");
}

class LogViewTest : public qor_test::ShownFormTest {
 protected:
  LogViewTest() { view_ = window_.Find<QTableView>("TntListView1"); }

  void AddLines(int count, std::u16string_view text = u"line") {
    for (int i = 0; i < count; ++i) form_->AddLogLine(text, 1);
  }
  int TopRow() const { return view_->indexAt(QPoint(0, 0)).row(); }
  bool LastRowInSight() const {
    const QRect last =
        view_->visualRect(window_.LogModel().index(window_.LogModel().rowCount() - 1));
    return last.isValid() && last.top() >= 0 && last.bottom() < view_->viewport()->height();
  }

  QTableView* view_ = nullptr;
};

TEST_F(LogViewTest, NewLinesAppearOnlyWhenTheViewIsRefreshed) {
  AddLines(3);
  EXPECT_EQ(window_.LogModel().rowCount(), 0);
  form_->RefreshLogView();
  EXPECT_EQ(window_.LogModel().rowCount(), 3);
}

TEST_F(LogViewTest, AReaderAtTheEndKeepsSeeingTheNewestLine) {
  AddLines(2);
  form_->RefreshLogView();
  ASSERT_TRUE(LastRowInSight());
  for (int burst = 0; burst < 3; ++burst) {
    AddLines(150);
    form_->RefreshLogView();
    EXPECT_TRUE(LastRowInSight()) << "after burst " << burst;
  }
  // A line wider than the view brings a horizontal scroll bar, which takes
  // height from the rows: the newest line stays in sight all the same.
  ASSERT_FALSE(view_->horizontalScrollBar()->isVisible());
  AddLines(1, std::u16string(500, u'W'));
  AddLines(3);
  form_->RefreshLogView();
  EXPECT_TRUE(view_->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(LastRowInSight());
}

TEST_F(LogViewTest, AReaderWhoScrolledBackKeepsTheSameTopLine) {
  AddLines(300);
  form_->RefreshLogView();
  view_->scrollTo(window_.LogModel().index(40), QAbstractItemView::PositionAtTop);
  ASSERT_EQ(TopRow(), 40);
  AddLines(500);
  form_->RefreshLogView();
  EXPECT_EQ(TopRow(), 40);
  EXPECT_FALSE(LastRowInSight());
}

TEST_F(LogViewTest, TheFocusedRowStaysFocused) {
  AddLines(100);
  form_->RefreshLogView();
  view_->setCurrentIndex(window_.LogModel().index(7));
  AddLines(100);
  form_->RefreshLogView();
  EXPECT_EQ(view_->currentIndex().row(), 7);
  EXPECT_TRUE(view_->selectionModel()->isSelected(window_.LogModel().index(7)));
}

TEST_F(LogViewTest, ClearEmptiesTheViewAndTheColumnComesBackToTheWidestLineEver) {
  const std::u16string wide(400, u'W');
  AddLines(1, wide);
  form_->RefreshLogView();
  const int widest = window_.WidestLogText();
  EXPECT_EQ(widest, view_->fontMetrics().horizontalAdvance(QString(400, u'W')));
  EXPECT_GT(widest, view_->viewport()->width()) << "the test needs a line wider than the view";
  EXPECT_EQ(view_->columnWidth(0), widest + 8);

  form_->ClearLog();
  EXPECT_EQ(window_.LogStore().Count(), 0u);
  EXPECT_EQ(window_.LogModel().rowCount(), 0);
  EXPECT_EQ(view_->columnWidth(0), 50);
  EXPECT_EQ(window_.WidestLogText(), widest);

  AddLines(1, u"short");
  form_->RefreshLogView();
  EXPECT_EQ(window_.LogModel().rowCount(), 1);
  EXPECT_EQ(view_->columnWidth(0), widest + 8);
}

TEST_F(LogViewTest, ALineIsMeasuredWhenItComesIntoView) {
  AddLines(10);
  AddLines(1, std::u16string(500, u'W'));
  AddLines(300);
  form_->RefreshLogView();
  // The wide line is far above the end the view follows: not measured yet.
  EXPECT_EQ(view_->columnWidth(0), view_->viewport()->width());
  view_->scrollTo(window_.LogModel().index(10), QAbstractItemView::PositionAtTop);
  const int wide = view_->fontMetrics().horizontalAdvance(QString(500, u'W'));
  EXPECT_EQ(window_.WidestLogText(), wide);
  EXPECT_EQ(view_->columnWidth(0), wide + 8);
}

TEST_F(LogViewTest, LosingTheFocusDropsTheSelection) {
  AddLines(10);
  form_->RefreshLogView();
  form_->activateWindow();
  QApplication::setActiveWindow(form_.get());
  view_->setFocus();
  if (!view_->hasFocus()) GTEST_SKIP() << "this platform gives no focus";
  view_->setCurrentIndex(window_.LogModel().index(4));
  ASSERT_TRUE(view_->selectionModel()->hasSelection());
  window_.Find<QWidget>("TntComboBoxLeft")->setFocus();
  EXPECT_FALSE(view_->selectionModel()->hasSelection());
}

TEST_F(LogViewTest, AFirstRefreshOfMoreThanAPageShowsTheNewestLineAndSoDoTheNext) {
  ASSERT_EQ(window_.LogModel().rowCount(), 0);
  AddLines(500);
  form_->RefreshLogView();
  EXPECT_GT(TopRow(), 0);
  EXPECT_TRUE(LastRowInSight());
  // The next job's lines, its end line included, come into sight as well.
  AddLines(40, u"Mirror (full) finished");
  form_->RefreshLogView();
  EXPECT_TRUE(LastRowInSight());
}

// Answers the save dialog as a user does: each name in turn, and each message
// box that refuses a name is read and closed.
class SaveDialogUser {
 public:
  explicit SaveDialogUser(std::vector<std::string> names) : names_(std::move(names)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(20);
  }
  const std::vector<QString>& Messages() const { return messages_; }

 private:
  void Answer() {
    QWidget* const modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      messages_.push_back(box->text());
      box->accept();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (next_ == names_.size()) return dialog->reject();
      // Typed into the name box: selectFile leaves a box that has the focus as it is.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(names_[next_++]));
      // As the Save button does; queued, so that this answer returns before a
      // refusal's message box waits for the next one.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
  }

  std::vector<std::string> names_;
  std::size_t next_ = 0;
  std::vector<QString> messages_;
  QTimer timer_;
};

TEST_F(LogViewTest, SaveLogRefusesNamesItCannotSaveUnderAndSaysWhenSavingFails) {
  AddLines(1, u"saved line");
  const std::vector<std::uint8_t> notRunning = qor_test::ReportPayload({{0}});
  window_.ApplyReport(ReportRunning, notRunning.data(),
                      static_cast<std::int32_t>(notRunning.size()));
  qor_test::WriteFile(dir_.Sub("target.txt"), "older content");
  ASSERT_EQ(symlink("target.txt", dir_.Sub("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.txt", dir_.Sub("dangling.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.Sub("fifo.txt").c_str(), 0600), 0);

  const struct {
    const char* Name;
    std::vector<std::string> Names;
    const char* Refusal;  // in the message box, or null
    std::string Written;  // the file that receives the log, or empty
    const char* Status;   // the status line begins with this
    bool Failed;
  } kCases[] = {
      {"a folder that does not exist, then one that does",
       {dir_.Sub("missing/log.txt"), dir_.Sub("log.txt")},
       "does not exist",
       dir_.Sub("log.txt"),
       "The log was saved to ",
       false},
      {"a link is written through to its file",
       {dir_.Sub("link.txt")},
       nullptr,
       dir_.Sub("target.txt"),
       "The log was saved to ",
       false},
      {"a link to nothing, then a plain name",
       {dir_.Sub("dangling.txt"), dir_.Sub("plain.txt")},
       "leads to no file",
       dir_.Sub("plain.txt"),
       "The log was saved to ",
       false},
      {"a name that cannot be written",
       {dir_.Sub("fifo.txt")},
       nullptr,
       "",
       "The log could not be saved to ",
       true},
  };
  auto& status = *window_.Find<QLabel>("LabelStatus");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    SaveDialogUser user(c.Names);
    qor_test::RunInsideReportLoop(*form_,
                                  [&] { window_.Find<QPushButton>("ButtonSave")->click(); });
    form_->show();  // the loop closed the form; the next case opens it again
    if (c.Refusal != nullptr) {
      ASSERT_EQ(user.Messages().size(), 1u);
      EXPECT_TRUE(user.Messages()[0].contains(QLatin1String(c.Refusal)))
          << user.Messages()[0].toStdString();
    } else {
      EXPECT_TRUE(user.Messages().empty());
    }
    if (!c.Written.empty()) {
      EXPECT_EQ(qor_test::ReadFile(c.Written), LogFileBytes({u"saved line"}));
    }
    EXPECT_TRUE(status.text().startsWith(QLatin1String(c.Status))) << status.text().toStdString();
    EXPECT_EQ(status.palette().color(QPalette::WindowText) == QColor(0xC0, 0, 0), c.Failed);
  }
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("missing")));
  EXPECT_FALSE(qor_test::Exists(dir_.Sub("nowhere.txt")));
  struct stat link {};
  ASSERT_EQ(lstat(dir_.Sub("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link itself stays a link";
}

TEST_F(LogViewTest, SaveLogAsksForANameAndReplacesAFileWithoutAQuestion) {
  AddLines(2, u"saved line");
  const std::string target = dir_.Sub("existing.txt");
  qor_test::WriteFile(target, "an older and longer content");
  // "Save Log" is first enabled by the end of a job.
  const std::vector<std::uint8_t> notRunning = qor_test::ReportPayload({{0}});
  window_.ApplyReport(ReportRunning, notRunning.data(),
                      static_cast<std::int32_t>(notRunning.size()));

  QString title, suffix, proposed;
  QTimer answer;  // the user, once the dialog is up
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answer.stop();
    title = dialog->windowTitle();
    suffix = dialog->defaultSuffix();
    proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    dialog->selectFile(QString::fromStdString(target));
    QMetaObject::invokeMethod(dialog, "accept");  // as the Save button does
  });
  answer.start(20);
  qor_test::RunInsideReportLoop(*form_, [&] { window_.Find<QPushButton>("ButtonSave")->click(); });

  EXPECT_EQ(title, "Save log as ...");
  EXPECT_EQ(suffix, "txt");
  EXPECT_EQ(proposed, "Log.txt");  // "Log" with the default extension
  EXPECT_EQ(qor_test::ReadFile(target), LogFileBytes({u"saved line", u"saved line"}));
}

TEST_F(LogViewTest, ANarrowLogStillFillsTheWholeRow) {
  AddLines(1, u"x");
  form_->RefreshLogView();
  EXPECT_EQ(view_->columnWidth(0), view_->viewport()->width());
}

// Receives the URLs the window hands the desktop, instead of a file manager.
class OpenedUrls final : public QObject {
  Q_OBJECT

 public:
  OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
  ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  OpenedUrls(const OpenedUrls&) = delete;
  OpenedUrls& operator=(const OpenedUrls&) = delete;

  QStringList Folders;

 public slots:
  void Open(const QUrl& url) { Folders.append(url.toLocalFile()); }
};

// A line's folder opens with a double click or the line's menu, which also
// copies its path; a line without a path offers neither.
TEST_F(LogViewTest, ALinesFolderOpensFromItsMenuOrADoubleClickAndItsPathCopies) {
  qor_test::MakeDirs(dir_.Sub("sub"));
  const QString copied = QString::fromStdString(dir_.Sub("sub/a.txt"));
  form_->AddLogLine(u"File is copied - " + dir_.Wide("sub/a.txt"), LogGreen);
  form_->AddLogLine(u"Directory is deleted - " + dir_.Wide("gone/deeper"), LogPink);
  form_->AddLogLine(u"Mirror (full) finished", LogGrey);
  form_->RefreshLogView();
  OpenedUrls opened;
  const auto rowCentre = [&](int row) {
    return view_->visualRect(window_.LogModel().index(row)).center();
  };
  auto& menu = *window_.Find<QMenu>("LogMenu");
  const auto openMenu = [&](int row) {
    QContextMenuEvent request(QContextMenuEvent::Mouse, rowCentre(row),
                              view_->viewport()->mapToGlobal(rowCentre(row)));
    QApplication::sendEvent(view_->viewport(), &request);
    EXPECT_TRUE(menu.isVisible());
  };
  const auto choose = [&](const QString& text) {
    for (QAction* action : menu.actions()) {
      if (action->text() != text) continue;
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
      return;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
  };

  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, rowCentre(0));
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, rowCentre(0));
  EXPECT_EQ(opened.Folders, QStringList{QString::fromStdString(dir_.Sub("sub"))});

  // A folder deleted with its parent: the nearest one still there.
  openMenu(1);
  choose(QStringLiteral("Open containing folder"));
  EXPECT_EQ(opened.Folders.size(), 2);
  EXPECT_EQ(opened.Folders.value(1), QString::fromStdString(dir_.Path()));

  openMenu(0);
  choose(QStringLiteral("Copy path"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
  EXPECT_FALSE(menu.isVisible());

  openMenu(2);
  for (QAction* action : menu.actions())
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  menu.close();
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, rowCentre(2));
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, rowCentre(2));
  EXPECT_EQ(opened.Folders.size(), 2);
}

// "Show only errors" shows the red lines alone, new ones included; unchecked, the
// whole log is back.
TEST_F(LogViewTest, TheFilterShowsOnlyTheErrorLines) {
  form_->AddLogLine(u"File is copied - /m/a", LogGreen);
  form_->AddLogLine(u"Error opening file - /m/b", LogRed);
  form_->AddLogLine(u"File is copied - /m/c", LogGreen);
  form_->RefreshLogView();
  auto& errorsOnly = *window_.Find<QCheckBox>("CheckBoxErrorsOnly");
  const auto shown = [&] {
    QStringList rows;
    for (int row = 0; row < window_.LogModel().rowCount(); ++row) {
      rows.append(window_.LogModel().index(row).data().toString());
    }
    return rows;
  };
  QTest::mouseClick(&errorsOnly, Qt::LeftButton, {}, QPoint(4, errorsOnly.height() / 2));
  ASSERT_TRUE(errorsOnly.isChecked());
  EXPECT_EQ(shown(), QStringList{"Error opening file - /m/b"});
  form_->AddLogLine(u"Error reading file - /m/d", LogRed);
  form_->AddLogLine(u"File is copied - /m/e", LogGreen);
  form_->RefreshLogView();
  EXPECT_EQ(shown(), (QStringList{"Error opening file - /m/b", "Error reading file - /m/d"}));
  EXPECT_TRUE(LastRowInSight());

  QTest::mouseClick(&errorsOnly, Qt::LeftButton, {}, QPoint(4, errorsOnly.height() / 2));
  EXPECT_EQ(shown().size(), 5);
  EXPECT_EQ(shown().back(), "File is copied - /m/e");
}

}  // namespace

#include "log_test.moc"
