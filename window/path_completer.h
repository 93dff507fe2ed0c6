// Completion of a directory box: a popup that offers the box's history and the
// folders below the folder typed so far. Nothing is ever completed inline: the
// text changes only when the user picks an entry of the popup, so a typed
// folder is never replaced by a longer entry that merely begins like it.
//
// The popup never takes the keyboard or the mouse from the window: the keys
// stay with the box (the arrows, Enter and Escape go on to the list while it
// is open), a mnemonic or a click elsewhere reaches its target, and the list
// closes as soon as the box loses the focus. It opens again only when the
// user types in the box.
#pragma once

#include <QCompleter>
#include <QString>

class QAbstractItemView;
class QComboBox;
class QFileSystemModel;
class QStringListModel;

class QORPathCompleter final : public QCompleter {
 public:
  // Replaces the combo box's own completer. The folders come from the model
  // that the folder trees show, which lists them in the background.
  QORPathCompleter(QComboBox& combo, QFileSystemModel& folders);

  // Brings the offers up to date for the text typed so far.
  void Update(const QString& typed);
  // The entries offered for the last typed text, before the popup filters them.
  QStringList Offers() const;
  // Closes the list until the user types in the box again.
  void Dismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DirectoryLoaded(const QString& path);
  // While the list is open: what the keys of the box and the events of the
  // application do to it. True when the event is the list's alone.
  bool FilterBoxEvent(QEvent* event);
  void FilterApplicationEvent(const QObject* watched, const QEvent* event);

  // Watches the whole application while the list is open.
  class ApplicationWatch;

  QComboBox& combo_;
  QFileSystemModel& folders_;
  QStringListModel* offers_;            // owned by this completer
  QString listedFolder_;                // the folder whose children are offered, cleaned
  ApplicationWatch* applicationWatch_;  // owned by this completer
  QAbstractItemView* list_ = nullptr;   // the popup, owned by this completer
  bool dismissed_ = false;              // closed by the user, not reopened until typing
};
