#include "window/folder_tree.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>

namespace {

// The room the column leaves for a folder's name beside its indentation;
// a longer name is cut at the column's end.
constexpr int kNameCharacters = 40;

}  // namespace

class QORFolderTree::UserInput {
 public:
  explicit UserInput(QORFolderTree& tree) : tree_(tree) { ++tree_.userInputDepth_; }
  ~UserInput() { --tree_.userInputDepth_; }
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;

 private:
  QORFolderTree& tree_;
};

QORFolderTree::QORFolderTree(QWidget* parent, QFileSystemModel& model) : QTreeView(parent) {
  setModel(&model);
  setHeaderHidden(true);
  for (int column = 1; column < model.columnCount(); ++column) hideColumn(column);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setContextMenuPolicy(Qt::NoContextMenu);
  // A click opens a folder; a second click of a double click must not close it again.
  setExpandsOnDoubleClick(false);
  // Sized to its contents, the column would have every row measured (and
  // its icon looked up) at each change of a listed folder: its width follows
  // the depth of the folders opened instead, and the bar scrolls across.
  header()->setSectionResizeMode(0, QHeaderView::Fixed);
  header()->setStretchLastSection(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& folder) {
    int depth = 1;
    for (QModelIndex parent = folder.parent(); parent.isValid(); parent = parent.parent()) ++depth;
    if (depth > deepestOpened_) {
      deepestOpened_ = depth;
      FitColumn();
    }
  });
  connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    KeepRevealedInView();
    if (opened_.isValid() && parent == opened_) ShowOpenedChildren();
  });
  connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { KeepRevealedInView(); });
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { StopRevealing(); });
  }
  // Folders open on a click or on Enter, never by moving over them: a walk
  // with the arrow keys leaves the folders it passes as they were.
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& folder) { expand(folder); });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& folder) {
    if (HandlingUserInput()) FollowOpenedFolder(folder);
  });
}

void QORFolderTree::SelectAndReveal(const QModelIndex& folder) {
  StopRevealing();
  revealed_ = folder;
  revealSelects_ = true;
  setCurrentIndex(folder);
  expand(folder);
  ScrollIntoView(folder);
}

void QORFolderTree::Reveal(const QModelIndex& folder) {
  if (!folder.isValid()) return;
  StopRevealing();
  revealed_ = folder;
  revealSelects_ = false;
  ExpandAncestors(folder);
  expand(folder);
  ScrollIntoView(folder);
}

void QORFolderTree::ExpandAncestors(const QModelIndex& folder) {
  for (QModelIndex parent = folder.parent(); parent.isValid(); parent = parent.parent()) {
    expand(parent);
  }
}

void QORFolderTree::ScrollIntoView(const QModelIndex& folder) {
  scrollTo(folder,
           revealSelects_ ? QAbstractItemView::PositionAtCenter : QAbstractItemView::PositionAtTop);
  // Deep folders: the node's own branch and name start at the left edge.
  QScrollBar* const bar = horizontalScrollBar();
  bar->setValue(bar->value() + visualRect(folder).left() - indentation());
}

void QORFolderTree::KeepRevealedInView() {
  if (revealPending_ || !revealed_.isValid()) return;
  revealPending_ = true;
  // After the view has laid out the new rows.
  QTimer::singleShot(0, this, [this] {
    revealPending_ = false;
    if (!revealed_.isValid() || (revealSelects_ && currentIndex() != revealed_)) {
      return StopRevealing();
    }
    ScrollIntoView(revealed_);
  });
}

void QORFolderTree::StopRevealing() {
  revealed_ = QPersistentModelIndex();
  opened_ = QPersistentModelIndex();
}

void QORFolderTree::FollowOpenedFolder(const QModelIndex& folder) {
  revealed_ = QPersistentModelIndex();
  opened_ = folder;
  ShowOpenedChildren();
}

void QORFolderTree::ShowOpenedChildren() {
  if (openedPending_) return;
  openedPending_ = true;
  QTimer::singleShot(0, this, [this] {
    openedPending_ = false;
    if (!opened_.isValid() || !isExpanded(opened_)) return;
    const int children = model()->rowCount(opened_);
    if (children == 0) return;
    // As many children as fit below the folder; the folder itself stays in sight.
    scrollTo(model()->index(children - 1, 0, opened_), QAbstractItemView::EnsureVisible);
    scrollTo(opened_, QAbstractItemView::EnsureVisible);
  });
}

void QORFolderTree::mousePressEvent(QMouseEvent* event) {
  const UserInput input(*this);
  StopRevealing();
  QTreeView::mousePressEvent(event);
}

void QORFolderTree::mouseReleaseEvent(QMouseEvent* event) {
  const UserInput input(*this);
  QTreeView::mouseReleaseEvent(event);
}

void QORFolderTree::mouseDoubleClickEvent(QMouseEvent* event) {
  const UserInput input(*this);
  QTreeView::mouseDoubleClickEvent(event);
}

void QORFolderTree::wheelEvent(QWheelEvent* event) {
  StopRevealing();
  QTreeView::wheelEvent(event);
}

void QORFolderTree::FitColumn() {
  const int names = fontMetrics().averageCharWidth() * kNameCharacters +
                    style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  const int width = std::max(viewport()->width(), (deepestOpened_ + 1) * indentation() + names);
  if (width != columnWidth(0)) setColumnWidth(0, width);
}

void QORFolderTree::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  FitColumn();
  KeepRevealedInView();  // the window is shown or resized while a folder is revealed
}

void QORFolderTree::keyPressEvent(QKeyEvent* event) {
  const UserInput input(*this);
  StopRevealing();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
      currentIndex().isValid()) {
    setExpanded(currentIndex(), !isExpanded(currentIndex()));
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}
