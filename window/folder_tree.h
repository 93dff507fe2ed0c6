// The folder tree of a directory pane: the directories of the file system
// under "/", listed lazily by a shared folder model.
//
// The model changes on its own while the tree is shown: a folder that is
// renamed or removed outside the program disappears, and the view then makes a
// neighbour current. Only a folder the user chose with the mouse or the keys
// may name the pane's directory, so the tree tells which changes of its
// current folder happen while it handles the user's input.
#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

class QFileSystemModel;

class QORFolderTree final : public QTreeView {
 public:
  QORFolderTree(QWidget* parent, QFileSystemModel& model);

  // True while the tree handles a mouse or key event of the user.
  bool HandlingUserInput() const { return userInputDepth_ > 0; }

  // Selects the folder, opens it and scrolls it into view. The model lists
  // folders in the background, so rows keep arriving above the folder for a
  // while: the tree keeps it in view until the user moves in the tree or
  // another folder is chosen.
  void SelectAndReveal(const QModelIndex& folder);
  // The same without selecting it: the folder's ancestors are opened and the
  // folder is kept at the top of the view.
  void Reveal(const QModelIndex& folder);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Counts the user's events being handled (an event may nest another).
  class UserInput;

  // The column as wide as the view, or as the deepest folder opened needs.
  void FitColumn();
  void ExpandAncestors(const QModelIndex& folder);
  void ScrollIntoView(const QModelIndex& folder);
  void KeepRevealedInView();
  void StopRevealing();
  // After the user opened a folder: its children are brought into view as
  // the model lists them, the folder itself staying in sight.
  void FollowOpenedFolder(const QModelIndex& folder);
  void ShowOpenedChildren();

  QPersistentModelIndex revealed_;
  bool revealSelects_ = false;
  QPersistentModelIndex opened_;
  bool revealPending_ = false;
  bool openedPending_ = false;
  int userInputDepth_ = 0;
  int deepestOpened_ = 0;  // levels below the root of the deepest folder opened
};
