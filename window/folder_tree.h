// The folder tree of a directory pane: the directories of the file system
// under "/", listed lazily by a shared folder model.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

class QFileSystemModel;

class QORFolderTree final : public QTreeView {
 public:
  QORFolderTree(QWidget* parent, QFileSystemModel& model);

  // Selects the folder, opens it and scrolls it into view. The model lists
  // folders in the background, so rows keep arriving above the folder for a
  // while: the tree keeps it in view until the user moves in the tree or
  // another folder is chosen.
  void SelectAndReveal(const QModelIndex& folder);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ScrollIntoView(const QModelIndex& folder);
  void KeepRevealedInView();
  void StopRevealing() { revealed_ = QPersistentModelIndex(); }

  QPersistentModelIndex revealed_;
  bool reveal_pending_ = false;
};
