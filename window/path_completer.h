// Completion of a directory box: a popup that offers the box's history and the
// folders below the folder typed so far. Nothing is ever completed inline: the
// text changes only when the user picks an entry of the popup, so a typed
// folder is never replaced by a longer entry that merely begins like it.
#pragma once

#include <QCompleter>
#include <QString>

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

 private:
  void DirectoryLoaded(const QString& path);

  QComboBox& combo_;
  QFileSystemModel& folders_;
  QStringListModel* offers_;  // owned by this completer
  QString listedFolder_;     // the folder whose children are offered, cleaned
};
