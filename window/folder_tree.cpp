#include "window/folder_tree.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

QORFolderTree::QORFolderTree(QWidget* parent, QFileSystemModel& model) : QTreeView(parent) {
  setModel(&model);
  setHeaderHidden(true);
  for (int column = 1; column < model.columnCount(); ++column) hideColumn(column);
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setContextMenuPolicy(Qt::NoContextMenu);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { KeepRevealedInView(); });
  connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { KeepRevealedInView(); });
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { StopRevealing(); });
  }
}

void QORFolderTree::SelectAndReveal(const QModelIndex& folder) {
  revealed_ = folder;
  setCurrentIndex(folder);
  expand(folder);
  ScrollIntoView(folder);
}

void QORFolderTree::ScrollIntoView(const QModelIndex& folder) {
  scrollTo(folder, QAbstractItemView::PositionAtCenter);
  // Deep folders: the node's own branch and name start at the left edge.
  QScrollBar* const bar = horizontalScrollBar();
  bar->setValue(bar->value() + visualRect(folder).left() - indentation());
}

void QORFolderTree::KeepRevealedInView() {
  if (reveal_pending_ || !revealed_.isValid()) return;
  reveal_pending_ = true;
  // After the view has laid out the new rows.
  QTimer::singleShot(0, this, [this] {
    reveal_pending_ = false;
    if (!revealed_.isValid() || currentIndex() != revealed_) return StopRevealing();
    ScrollIntoView(revealed_);
  });
}

void QORFolderTree::mousePressEvent(QMouseEvent* event) {
  StopRevealing();
  QTreeView::mousePressEvent(event);
}

void QORFolderTree::wheelEvent(QWheelEvent* event) {
  StopRevealing();
  QTreeView::wheelEvent(event);
}

void QORFolderTree::keyPressEvent(QKeyEvent* event) {
  StopRevealing();
  QTreeView::keyPressEvent(event);
}
