#include "window/path_completer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

namespace {

// The folder part of a typed absolute path: everything up to its last
// separator ("/data/ba" gives "/data"); empty for a relative text.
QString FolderPart(const QString& typed) {
  if (!typed.startsWith(u'/')) return {};
  const qsizetype separator = typed.lastIndexOf(u'/');
  return QDir::cleanPath(typed.left(separator + 1));
}

// The keys an open list takes from its box.
bool IsListKey(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      return (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    default:
      return false;
  }
}

bool IsInside(const QObject* object, const QWidget& widget) {
  for (; object != nullptr; object = object->parent()) {
    if (object == &widget) return true;
  }
  return false;
}

}  // namespace

class QORPathCompleter::ApplicationWatch final : public QObject {
 public:
  explicit ApplicationWatch(QORPathCompleter& completer)
      : QObject(&completer), completer_(completer) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    completer_.FilterApplicationEvent(watched, event);
    return false;  // every event still reaches its target
  }

 private:
  QORPathCompleter& completer_;
};

QORPathCompleter::QORPathCompleter(QComboBox& combo, QFileSystemModel& folders)
    : QCompleter(&combo),
      combo_(combo),
      folders_(folders),
      offers_(new QStringListModel(this)),
      applicationWatch_(new ApplicationWatch(*this)) {
  setModel(offers_);
  setCompletionMode(QCompleter::PopupCompletion);
  setFilterMode(Qt::MatchStartsWith);
  // Names differ by case on this file system.
  setCaseSensitivity(Qt::CaseSensitive);
  setMaxVisibleItems(combo.maxVisibleItems());
  // A list of its own that never grabs the keyboard or the mouse: a popup
  // window would keep the keys after a mnemonic moved the focus, and swallow
  // the click that closes it.
  auto* list = new QListView();
  setPopup(list);  // the completer owns it from here
  list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  list->setAttribute(Qt::WA_ShowWithoutActivating);
  list->setFocusPolicy(Qt::NoFocus);
  list_ = list;  // only now: the filter sees the list's events while it is being set up
  // The combo box's own completer completes inline from the history; it goes.
  delete combo.completer();
  combo.lineEdit()->setCompleter(this);
  // The box has the keyboard focus (its edit field passes it on) and hands
  // its keys to the field; the completer watches the box.
  setWidget(&combo);
  // Each typed text brings the offers up to date.
  connect(combo.lineEdit(), &QLineEdit::textEdited, this, [this](const QString& typed) {
    dismissed_ = false;
    Update(typed);
  });
  connect(&folders_, &QFileSystemModel::directoryLoaded, this,
          [this](const QString& path) { DirectoryLoaded(path); });
  // The list goes when the box loses the focus, whatever took it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (old != nullptr && IsInside(old, combo_) && !IsInside(now, combo_)) Dismiss();
  });
  connect(this, qOverload<const QString&>(&QCompleter::activated), this,
          [this] { dismissed_ = true; });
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

void QORPathCompleter::Dismiss() {
  dismissed_ = true;
  if (list_->isVisible()) list_->hide();
}

void QORPathCompleter::DirectoryLoaded(const QString& path) {
  if (listedFolder_.isEmpty() || QDir::cleanPath(path) != listedFolder_) return;
  const QLineEdit* const edit = combo_.lineEdit();
  Update(edit->text());
  if (listedFolder_ != QDir::cleanPath(path)) return;
  // The popup follows the new offers while the user is still typing here.
  if (!dismissed_ && edit->hasFocus() && !edit->text().isEmpty()) {
    setCompletionPrefix(edit->text());
    complete();
  }
}

bool QORPathCompleter::eventFilter(QObject* watched, QEvent* event) {
  if (list_ == nullptr) return QCompleter::eventFilter(watched, event);
  if (watched == list_) {
    // Watching the whole application costs a little on every event: only
    // while the list is open.
    if (event->type() == QEvent::Show) qApp->installEventFilter(applicationWatch_);
    if (event->type() == QEvent::Hide) qApp->removeEventFilter(applicationWatch_);
    return QCompleter::eventFilter(watched, event);
  }
  if (watched == &combo_ && list_->isVisible() && FilterBoxEvent(event)) return true;
  return QCompleter::eventFilter(watched, event);
}

bool QORPathCompleter::FilterBoxEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Escape closes the list before it may cancel a job.
      if (IsListKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
      }
      return false;
    case QEvent::KeyPress: {
      auto* const key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        Dismiss();  // the box then passes the focus on as it always does
        return false;
      }
      if (!IsListKey(*key)) return false;
      const bool closes = key->key() != Qt::Key_Up && key->key() != Qt::Key_Down &&
                          key->key() != Qt::Key_PageUp && key->key() != Qt::Key_PageDown;
      // The completer's own handling of the list's keys.
      QCoreApplication::sendEvent(list_, key);
      if (closes) Dismiss();
      return true;
    }
    default:
      return false;
  }
}

void QORPathCompleter::FilterApplicationEvent(const QObject* watched, const QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      // A click elsewhere closes the list and still reaches what it aimed at.
      if (watched->isWidgetType() && !IsInside(watched, *list_) && !IsInside(watched, combo_)) {
        Dismiss();
      }
      return;
    case QEvent::WindowDeactivate:
    case QEvent::Move:
    case QEvent::Resize:
      if (watched == combo_.window()) Dismiss();
      return;
    case QEvent::ApplicationStateChange:
      if (qApp->applicationState() != Qt::ApplicationActive) Dismiss();
      return;
    default:
      return;
  }
}
