// The log: lines added with their colours, the view brought up to date at
// most every 0.05 s, cleared, and written to files.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "control/log_file.h"
#include "window/log_model.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

constexpr int kColumnPadding = 8;

// The save dialog refuses, and says why, a name it could not save under: one
// in a folder that does not exist, or a link that leads to no file.
class SaveLogDialog final : public QFileDialog {
 public:
  explicit SaveLogDialog(QWidget* parent)
      : QFileDialog(parent, QStringLiteral("Save log as ...")) {}

  void accept() override {
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return QFileDialog::accept();
    const QFileInfo chosen(files.constFirst());
    if (!chosen.isDir()) {
      if (const QString refusal = Refusal(chosen); !refusal.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), refusal);
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  static QString Refusal(const QFileInfo& chosen) {
    if (!QFileInfo(chosen.absolutePath()).isDir()) {
      return QStringLiteral("The folder %1 does not exist.\nChoose a folder that exists.")
          .arg(chosen.absolutePath());
    }
    if (chosen.isSymLink() && !QFileInfo(chosen.canonicalFilePath()).isFile()) {
      return QStringLiteral("%1 is a link that leads to no file.\nChoose another name.")
          .arg(chosen.filePath());
    }
    return {};
  }
};
constexpr int kClearedColumnWidth = 50;

// Rows fully visible in the view.
int VisibleRows(const QTableView& view) {
  return std::max(0, view.viewport()->height() / view.verticalHeader()->defaultSectionSize());
}

// The first row shown whole, or -1 for an empty view. Scrolled to the end, the
// view puts the last row at its bottom edge, so the row at its top may be cut.
int TopRow(const QTableView& view) {
  int row = view.rowAt(0);
  if (row >= 0 && view.rowViewportPosition(row) < 0 && row + 1 < view.model()->rowCount()) ++row;
  return row;
}

}  // namespace

void TZB_Mirror::ConnectLogButtons() {
  logView_->viewport()->installEventFilter(this);
  // Lines scrolled into view widen the column as their turn comes.
  connect(logView_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { MeasureLinesInView(); });
  connect(clearLogButton_, &QPushButton::clicked, this, [this] { ButtonClearClick(); });
  connect(errorsOnlyBox_, &QCheckBox::toggled, this, [this] { FilterLog(); });
  // A line's folder: its context menu, or a double click.
  logMenu_ = new QMenu(logView_);
  logMenu_->setObjectName(QStringLiteral("LogMenu"));
  openFolderAction_ = logMenu_->addAction(QStringLiteral("Open containing folder"));
  copyPathAction_ = logMenu_->addAction(QStringLiteral("Copy path"));
  connect(openFolderAction_, &QAction::triggered, this, [this] { OpenContainingFolder(menuRow_); });
  connect(copyPathAction_, &QAction::triggered, this,
          [this] { QGuiApplication::clipboard()->setText(LinePath(menuRow_)); });
  logView_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(logView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { ShowLogMenu(at); });
  connect(logView_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& row) { OpenContainingFolder(row.row()); });
  connect(saveLogButton_, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
}

// A line's width is measured when it is first shown, not when it is added:
// shaping a text costs more than the rest of a line's way into the log, and a
// burst of lines is mostly never in view.
void TZB_Mirror::AddLogLine(std::u16string_view text, std::int32_t colorIndex) {
  controller_.AddLogLine(text, colorIndex);  // the view learns of it as of any line
}

void TZB_Mirror::MeasureLinesInView() {
  const QTableView& view = *logView_;
  const int count = logModel_->rowCount();
  if (count == 0) return;
  const int last = view.rowAt(view.viewport()->height() - 1);
  if (MeasureLines(std::max(view.rowAt(0), 0), last < 0 ? count - 1 : last)) TntListView1Resize();
}

bool TZB_Mirror::MeasureLines(int first, int last) {
  const QFontMetrics metrics = logView_->fontMetrics();
  int widest = widestLogText_;
  for (int row = first; row <= last; ++row) {
    if (const QORListItemsData* const line = logModel_->LineAt(row)) {
      widest = std::max(widest, metrics.horizontalAdvance(QORLogRowText(*line)));
    }
  }
  if (widest == widestLogText_) return false;
  widestLogText_ = widest;
  return true;
}

void TZB_Mirror::TntListView1Resize() {
  const int width = std::max(widestLogText_ + kColumnPadding, logView_->viewport()->width());
  if (width != logView_->columnWidth(0)) logView_->setColumnWidth(0, width);
  logView_->viewport()->update();
}

int TZB_Mirror::ShownLineCount() const {
  const std::size_t count =
      errorsOnlyBox_->isChecked() ? errorLines_.size() : controller_.Log().Count();
  return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

void TZB_Mirror::RefreshLogView() {
  const int lineCount = ShownLineCount();
  const int oldCount = logModel_->rowCount();
  if (lineCount == oldCount) return;

  QTableView& view = *logView_;
  view.setUpdatesEnabled(false);
  const int clientWidth = view.viewport()->width();
  const QModelIndex focused = view.currentIndex();
  const int focusedRow = focused.isValid() ? focused.row() : -1;
  const int shownTop = oldCount > 0 ? TopRow(view) : -1;
  const int topRow = std::max(shownTop, 0);
  // An empty view follows the end too: a first burst of lines larger than a
  // page shows its newest line, and so do the jobs after it.
  const bool followingEnd =
      oldCount == 0 || (shownTop >= 0 && topRow >= oldCount - VisibleRows(view));

  // The column takes the widest of the lines that will be in view (after a
  // Clear Log, the widest line ever) before the layout, so the scroll bars
  // settle with the rows. One row more covers a horizontal bar coming or going.
  const int shownRows = VisibleRows(view) + 1;
  const int firstShown = followingEnd ? std::max(lineCount - shownRows, 0) : topRow;
  MeasureLines(firstShown, std::min(firstShown + shownRows, lineCount - 1));
  TntListView1Resize();

  logModel_->SetRowCount(lineCount);
  view.doItemsLayout();  // the scroll range for the new count now, not at the next turn
  const auto select = [&view, this](int row) {
    const QModelIndex index = logModel_->index(row);
    view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    return index;
  };
  int visibleRows = 0;
  if (lineCount > oldCount) {
    if (followingEnd) {
      view.scrollTo(select(lineCount - 1), QAbstractItemView::EnsureVisible);
      visibleRows = VisibleRows(view);
    } else {
      // The old top line stays at the top.
      view.scrollTo(select(topRow), QAbstractItemView::PositionAtTop);
    }
  }
  if (focusedRow >= 0 && focusedRow < lineCount) {
    view.selectionModel()->setCurrentIndex(logModel_->index(focusedRow),
                                           QItemSelectionModel::ClearAndSelect);
  }
  view.setUpdatesEnabled(true);
  // Let the scroll bars come or go now, as the new range asks.
  QCoreApplication::sendPostedEvents(&view, QEvent::MetaCall);

  if (lineCount > oldCount && followingEnd && VisibleRows(view) != visibleRows) {
    // A scroll bar came or went: the end must still be in sight.
    view.scrollTo(select(lineCount - 1), QAbstractItemView::EnsureVisible);
    TntListView1Resize();
  }
  if (view.viewport()->width() != clientWidth) TntListView1Resize();
}

void TZB_Mirror::ClearLog() {
  logView_->setUpdatesEnabled(false);
  controller_.ClearLog();
  errorLines_.clear();
  logModel_->SetRowCount(0);
  logView_->setColumnWidth(0, kClearedColumnWidth);
  logView_->setUpdatesEnabled(true);
}

bool TZB_Mirror::WriteLogFile(std::u16string_view fileName) const {
  return QORWriteLogFile(fileName, controller_.Log());
}

void TZB_Mirror::TntListView1Exit() {
  if (logView_->selectionModel()->hasSelection()) logView_->clearSelection();
}

void TZB_Mirror::ButtonClearClick() { ClearLog(); }

void TZB_Mirror::ButtonSaveClick() {
  SaveLogDialog dialog(this);
  dialog.setObjectName(QStringLiteral("TntSaveDialog1"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("All files (*)"));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(QStringLiteral("Log"));
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The dialog of this program, so that its checks run on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QFileInfo chosen(dialog.selectedFiles().constFirst());
  // A link chosen is written through: the log goes to the file it leads to.
  const QString target = chosen.isSymLink() ? chosen.canonicalFilePath() : chosen.filePath();
  if (WriteLogFile(QORFromQString(target))) {
    ShowStatusText(QStringLiteral("The log was saved to %1").arg(target), false, {target});
  } else {
    ShowStatusText(QStringLiteral("The log could not be saved to %1").arg(target), true, {target});
  }
}

void TZB_Mirror::NoteErrorLine(const QORLogLineReport& line) {
  if (line.Colour == LogRed) errorLines_.push_back(controller_.Log().Count() - 1);
}

void TZB_Mirror::FilterLog() {
  logModel_->ShowOnly(errorsOnlyBox_->isChecked() ? &errorLines_ : nullptr);
  RefreshLogView();
}

QString TZB_Mirror::LinePath(int row) const {
  const QORListItemsData* const line = logModel_->LineAt(row);
  if (line == nullptr) return {};
  const QString text = QORToQString(line->Text);
  const qsizetype separator = text.indexOf(QStringLiteral(" - "));
  if (separator < 0) return {};
  const QString path = text.mid(separator + 3);
  return QDir::isAbsolutePath(path) ? path : QString();
}

void TZB_Mirror::OpenContainingFolder(int row) {
  const QString path = LinePath(row);
  if (path.isEmpty()) return;
  // The folder that holds the entry; of an entry deleted with its folders,
  // the nearest one still there.
  QString folder = QFileInfo(QDir::cleanPath(path)).absolutePath();
  while (!QFileInfo(folder).isDir() && !QDir(folder).isRoot()) {
    folder = QFileInfo(folder).absolutePath();
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TZB_Mirror::ShowLogMenu(const QPoint& at) {
  const QModelIndex row = logView_->indexAt(at);
  if (!row.isValid()) return;
  menuRow_ = row.row();
  logView_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
  const bool hasPath = !LinePath(menuRow_).isEmpty();
  openFolderAction_->setEnabled(hasPath);
  copyPathAction_->setEnabled(hasPath);
  logMenu_->popup(logView_->viewport()->mapToGlobal(at));
}
