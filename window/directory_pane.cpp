#include "window/directory_pane.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "fs/dir_relation.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "window/caption_label.h"
#include "window/folder_tree.h"
#include "window/history_items.h"
#include "window/path_completer.h"
#include "window/qstring_conversion.h"

namespace {

constexpr int kHistoryCarried = 20;
constexpr int kBoxVisibleRows = 20;
constexpr int kBoxMinimumCharacters = 8;
constexpr int kSpacing = 4;

class ScopedWaitCursor {
 public:
  ScopedWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~ScopedWaitCursor() { QApplication::restoreOverrideCursor(); }
  ScopedWaitCursor(const ScopedWaitCursor&) = delete;
  ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

class ScopedNoRepaint {
 public:
  explicit ScopedNoRepaint(QWidget& widget) : widget_(widget) { widget_.setUpdatesEnabled(false); }
  ~ScopedNoRepaint() { widget_.setUpdatesEnabled(true); }
  ScopedNoRepaint(const ScopedNoRepaint&) = delete;
  ScopedNoRepaint& operator=(const ScopedNoRepaint&) = delete;

 private:
  QWidget& widget_;
};

// A run of the guard: true while the pane keeps its box and tree in step.
class ScopedGuard {
 public:
  explicit ScopedGuard(bool& guard) : guard_(guard) { guard_ = true; }
  ~ScopedGuard() { guard_ = false; }
  ScopedGuard(const ScopedGuard&) = delete;
  ScopedGuard& operator=(const ScopedGuard&) = delete;

 private:
  bool& guard_;
};

// The folder a drop names: its one local URL, when that is a directory.
QString DroppedFolder(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  if (urls.size() != 1 || !urls.constFirst().isLocalFile()) return {};
  const QString path = QDir::cleanPath(urls.constFirst().toLocalFile());
  return QFileInfo(path).isDir() ? path : QString();
}

}  // namespace

QORDirectoryPane::QORDirectoryPane(QWidget* parent, const Names& names, const QString& caption,
                                   QFileSystemModel& folders)
    : QWidget(parent), folders_(folders) {
  setObjectName(QLatin1String(names.Pane));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kSpacing);

  // The bold caption over the box; its mnemonic moves the focus to the box.
  auto* top = new QWidget(this);
  top->setObjectName(QLatin1String(names.Top));
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(1);
  caption_ = new QORCaptionLabel(top, caption);
  caption_->setObjectName(QLatin1String(names.Caption));
  QFont bold = caption_->font();
  bold.setBold(true);
  caption_->setFont(bold);

  historyBox_ = new QComboBox(top);
  historyBox_->setObjectName(QLatin1String(names.Box));
  historyBox_->setEditable(true);
  // The history changes only when a job passes its checks.
  historyBox_->setInsertPolicy(QComboBox::NoInsert);
  historyBox_->setMaxVisibleItems(kBoxVisibleRows);
  historyBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  historyBox_->setMinimumContentsLength(kBoxMinimumCharacters);
  completer_ = new QORPathCompleter(*historyBox_, folders);
  completer_->setObjectName(QLatin1String(names.Box) + QStringLiteral("Completer"));
  caption_->setBuddy(historyBox_);
  topLayout->addWidget(caption_);
  topLayout->addWidget(historyBox_);

  tree_ = new QORFolderTree(this, folders);
  tree_->setObjectName(QLatin1String(names.Tree));
  for (QWidget* target : {static_cast<QWidget*>(historyBox_->lineEdit()),
                          static_cast<QWidget*>(historyBox_), tree_->viewport()}) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
  }
  layout->addWidget(top);
  layout->addWidget(tree_, 1);

  // Only the user's choice of a folder names the pane's directory; the view
  // moving to a neighbour of a folder that vanished does not.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (tree_->HandlingUserInput()) TreeChange();
  });
  // Typing or picking an entry changes the box; setting its text does not.
  // Nor does taking an entry of the completion popup.
  connect(historyBox_->lineEdit(), &QLineEdit::textEdited, this, [this] { BoxChange(); });
  connect(historyBox_, &QComboBox::activated, this, [this] { BoxChange(); });
  connect(historyBox_->completer(), qOverload<const QString&>(&QCompleter::activated), this,
          [this] { BoxChange(); });
}

std::u16string QORDirectoryPane::Path() const { return QORFromQString(historyBox_->currentText()); }

void QORDirectoryPane::AddToHistory(std::u16string_view path) {
  if (path.empty()) return;
  QORHistory entries{std::u16string(path)};
  const int carried = std::min(historyBox_->count(), kHistoryCarried);
  for (int item = 0; item < carried; ++item) {
    std::u16string entry = QORFromQString(historyBox_->itemText(item));
    if (entry != path) entries.push_back(std::move(entry));
  }
  // The list goes through its text form, as the settings file keeps it: a
  // line break inside a path splits it there.
  SetHistory(QORSplitHistoryText(QORJoinHistoryText(entries)));
}

QORHistory QORDirectoryPane::History() const { return QORComboHistory(*historyBox_); }

void QORDirectoryPane::SetHistory(const QORHistory& entries) {
  QORSetComboHistory(*historyBox_, entries);
}

void QORDirectoryPane::Reveal(const QModelIndex& folder) { tree_->Reveal(folder); }

void QORDirectoryPane::CloseCompletion() { completer_->Dismiss(); }

void QORDirectoryPane::SetDirectory(const QString& path) {
  historyBox_->setEditText(path);
  BoxChange();
}

bool QORDirectoryPane::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* const drag = static_cast<QDropEvent*>(event);
      if (!drag->mimeData()->hasUrls()) return false;  // a text is the box's own business
      if (DroppedFolder(*drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        drag->acceptProposedAction();  // nothing is moved or copied: the path is taken
      }
      return true;
    }
    case QEvent::Drop: {
      auto* const drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData()->hasUrls()) return false;
      const QString folder = DroppedFolder(*drop->mimeData());
      if (folder.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      SetDirectory(folder);
      historyBox_->setFocus(Qt::OtherFocusReason);
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void QORDirectoryPane::TreeChange() {
  if (syncGuard_) return;
  const ScopedGuard guard(syncGuard_);
  historyBox_->setEditText(QORToQString(SelectedFolderPath()));
  if (directoryChanged_) directoryChanged_();
}

void QORDirectoryPane::BoxChange() {
  if (syncGuard_) return;
  const ScopedGuard guard(syncGuard_);
  if (directoryChanged_) directoryChanged_();
  // The typed text stays as it is: the tree's own change event meets the guard.
  const std::u16string text = Path();
  if (QORDirExists(text)) SelectFolderInTree(text);
}

std::u16string QORDirectoryPane::SelectedFolderPath() const {
  const QModelIndex selected = tree_->currentIndex();
  if (!selected.isValid()) return {};
  return QORFromQString(folders_.filePath(selected));
}

bool QORDirectoryPane::SelectFolderInTree(std::u16string_view path) {
  if (!QORIsAbsolutePath(path)) return false;  // the check refuses it: no node to show
  // The folder the job would use: ".." after a link leads to the link's
  // parent on disk, not to the parent in the text, so such a path is resolved.
  QString target = QDir::cleanPath(QORToQString(path));
  if (QORToQString(path).split(u'/').contains(QStringLiteral(".."))) {
    const std::u16string resolved = QORResolvedPath(path);
    if (resolved.empty()) return false;
    target = QDir::cleanPath(QORToQString(resolved));
  }

  const ScopedWaitCursor waitCursor;
  const ScopedNoRepaint noRepaint(*tree_);
  // Walk down from the root; a hidden folder is not listed, so the walk stops
  // at its deepest listed ancestor.
  QModelIndex current = folders_.index(QStringLiteral("/"));
  QString walked = QStringLiteral("/");
  bool found = current.isValid();
  const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const QString next = walked.endsWith(u'/') ? walked + part : walked + u'/' + part;
    const bool listed = !part.startsWith(u'.') || folders_.filter().testFlag(QDir::Hidden);
    const QModelIndex child = listed ? folders_.index(next) : QModelIndex();
    if (!child.isValid()) {
      found = false;
      break;
    }
    tree_->expand(current);
    current = child;
    walked = next;
  }
  if (current.isValid()) tree_->SelectAndReveal(current);
  return found;
}
