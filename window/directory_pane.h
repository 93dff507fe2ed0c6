// One directory pane of the main window, used twice (master on the left,
// mirror on the right): its bold caption, the history box in which a path is
// typed or picked, and the folder tree under them. The box and the tree are
// kept in step under the pane's guard: a folder chosen in the tree names the
// box's text, and a folder typed or picked in the box is selected in the tree
// while the typed text stays as it is.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "settings/settings_file.h"

class QComboBox;
class QFileSystemModel;
class QModelIndex;
class QORCaptionLabel;
class QORFolderTree;
class QORPathCompleter;

class QORDirectoryPane final : public QWidget {
 public:
  // The design names of the pane's controls, their objectName.
  struct Names {
    const char* Pane;     // "PanelLeft"
    const char* Top;      // "PanelLeftSmall": the caption over the box
    const char* Caption;  // "Label1"
    const char* Box;      // "TntComboBoxLeft"
    const char* Tree;     // "JamShellTreeLeft"
  };

  // caption: with the "&" of its mnemonic, which leads to the box. The tree
  // lists the folders of the shared model.
  QORDirectoryPane(QWidget* parent, const Names& names, const QString& caption,
                   QFileSystemModel& folders);

  QORCaptionLabel& Caption() const { return *caption_; }
  QComboBox& HistoryBox() const { return *historyBox_; }
  QORFolderTree& Tree() const { return *tree_; }

  // The text of the box: the directory as the user typed or picked it.
  std::u16string Path() const;

  // Puts path at the top of the history, which keeps at most twenty older
  // entries; the text of the box stays as it is.
  void AddToHistory(std::u16string_view path);
  QORHistory History() const;
  // Replaces the history; the text of the box stays as it is.
  void SetHistory(const QORHistory& entries);

  // Called, under the guard, whenever the user changes the pane's directory:
  // in the tree, by typing or by picking an entry of the box.
  void SetDirectoryChanged(std::function<void()> handler) {
    directoryChanged_ = std::move(handler);
  }

  // Opens the tree at folder without choosing it.
  void Reveal(const QModelIndex& folder);
  // Closes the box's completion list until the user types in the box again.
  void CloseCompletion();
  // Makes path the pane's directory, as if the user had typed it: the tree
  // follows, and the change handler is told.
  void SetDirectory(const QString& path);

 protected:
  // A folder dropped onto the box or the tree (a file manager's
  // text/uri-list) becomes the pane's directory.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TreeChange();
  void BoxChange();
  // The folder selected in the tree; empty when none is.
  std::u16string SelectedFolderPath() const;
  // Selects the folder a job would use for path, or its deepest listed
  // ancestor; false when the folder itself is not in the tree.
  bool SelectFolderInTree(std::u16string_view path);

  QFileSystemModel& folders_;
  QORCaptionLabel* caption_ = nullptr;  // the controls are owned by their parent widgets
  QComboBox* historyBox_ = nullptr;
  QORPathCompleter* completer_ = nullptr;  // owned by the box
  QORFolderTree* tree_ = nullptr;
  bool syncGuard_ = false;
  std::function<void()> directoryChanged_;
};
