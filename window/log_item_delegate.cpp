/*
 * Clears the selected flag after the standard setup whenever the drawing view lacks focus, so the
 * row's own background is painted.
 */
#include "window/log_item_delegate.h"

#include <QWidget>

void QORLogItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (option->widget != nullptr && !option->widget->hasFocus()) {
    option->state &= ~QStyle::State_Selected;
  }
}
