// The log view's model. It holds no lines: every row the view shows is read
// from the log store when the view asks for it, so the length of the log
// costs the view nothing. A row shows its line as the log file holds it
// (control/printable_text.h): no name can break a row or forge one.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <vector>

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

  // Shows only the lines of the store at these indexes, in their order (null:
  // every line). The view starts afresh with no rows; the list must stay
  // while it is shown and may only grow at its end.
  void ShowOnly(const std::vector<std::uint32_t>* lines);
  // The line a row shows; null beyond the store.
  const QORListItemsData* LineAt(int row) const;

 private:
  const QORListItems& store_;
  const std::vector<std::uint32_t>* shownLines_ = nullptr;
  int rowCount_ = 0;
};

// The text of a row as it is shown.
QString QORLogRowText(const QORListItemsData& line);
