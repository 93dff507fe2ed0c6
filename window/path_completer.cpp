#include "window/path_completer.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QStringListModel>

namespace {

// The folder part of a typed absolute path: everything up to its last
// separator ("/data/ba" gives "/data"); empty for a relative text.
QString FolderPart(const QString& typed) {
  if (!typed.startsWith(u'/')) return {};
  const qsizetype separator = typed.lastIndexOf(u'/');
  return QDir::cleanPath(typed.left(separator + 1));
}

}  // namespace

QORPathCompleter::QORPathCompleter(QComboBox& combo, QFileSystemModel& folders)
    : QCompleter(&combo), combo_(combo), folders_(folders), offers_(new QStringListModel(this)) {
  setModel(offers_);
  setCompletionMode(QCompleter::PopupCompletion);
  setFilterMode(Qt::MatchStartsWith);
  // Names differ by case on this file system.
  setCaseSensitivity(Qt::CaseSensitive);
  setMaxVisibleItems(combo.maxVisibleItems());
  // The combo box's own completer completes inline from the history; it goes.
  delete combo.completer();
  combo.lineEdit()->setCompleter(this);
  setWidget(&combo);
  // Each typed text brings the offers up to date.
  connect(combo.lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& typed) { Update(typed); });
  connect(&folders_, &QFileSystemModel::directoryLoaded, this,
          [this](const QString& path) { DirectoryLoaded(path); });
}

void QORPathCompleter::Update(const QString& typed) {
  QStringList offers;
  for (int item = 0; item < combo_.count(); ++item) offers.append(combo_.itemText(item));
  listedFolder_ = FolderPart(typed);
  if (!listedFolder_.isEmpty()) {
    const QModelIndex folder = folders_.index(listedFolder_);
    if (folder.isValid()) {
      // Listed in the background; DirectoryLoaded offers what arrives.
      if (folders_.canFetchMore(folder)) folders_.fetchMore(folder);
      const QString base = listedFolder_.endsWith(u'/') ? listedFolder_ : listedFolder_ + u'/';
      for (int row = 0, rows = folders_.rowCount(folder); row < rows; ++row) {
        offers.append(base + folders_.fileName(folders_.index(row, 0, folder)) + u'/');
      }
    }
  }
  offers.removeDuplicates();
  if (offers != offers_->stringList()) offers_->setStringList(offers);
}

QStringList QORPathCompleter::Offers() const { return offers_->stringList(); }

void QORPathCompleter::DirectoryLoaded(const QString& path) {
  if (listedFolder_.isEmpty() || QDir::cleanPath(path) != listedFolder_) return;
  const QLineEdit* const edit = combo_.lineEdit();
  Update(edit->text());
  if (listedFolder_ != QDir::cleanPath(path)) return;
  // The popup follows the new offers while the user is still typing here.
  if (edit->hasFocus() && !edit->text().isEmpty()) {
    setCompletionPrefix(edit->text());
    complete();
  }
}
