// Draws the rows of the log. The selection is shown only while the view has
// the focus, so an unfocused log shows every row in its own colour.
#pragma once

#include <QStyledItemDelegate>

class QORLogItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
