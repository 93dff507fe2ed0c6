// The log view's model. It holds no lines: every row the view shows is read
// from the log store when the view asks for it, so the length of the log
// costs the view nothing. A row shows its line as the log file holds it
// (control/printable_text.h): no name can break a row or forge one.
#pragma once

#include <QAbstractListModel>

#include "core/log_store.h"

class QORLogModel final : public QAbstractListModel {
 public:
  explicit QORLogModel(const QORListItems& store);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Text of the line, its row colour as background, black text.
  QVariant data(const QModelIndex& index, int role) const override;

  // The view's row count follows the store only through SetRowCount: rows are
  // appended when the count grows, and the view starts afresh when it shrinks.
  void SetRowCount(int count);

 private:
  const QORListItems& store_;
  int rowCount_ = 0;
};

// The text of a row as it is shown.
QString QORLogRowText(const QORListItemsData& line);
