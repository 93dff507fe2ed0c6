/*
 * Copies a combo box's items into a history in item order, and back; the refill clears the box but
 * puts back the edit text, so a directory being typed survives.
 */
#include "window/history_items.h"

#include <QComboBox>

#include "window/qstring_conversion.h"

QORHistory QORComboHistory(const QComboBox& combo) {
  QORHistory entries;
  entries.reserve(static_cast<std::size_t>(combo.count()));
  for (int item = 0; item < combo.count(); ++item) {
    entries.push_back(QORFromQString(combo.itemText(item)));
  }
  return entries;
}

void QORSetComboHistory(QComboBox& combo, const QORHistory& entries) {
  const QString editText = combo.currentText();
  combo.clear();
  for (const std::u16string& entry : entries) combo.addItem(QORToQString(entry));
  combo.setEditText(editText);
}
