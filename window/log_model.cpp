/*
 * Serves the log view straight from the store: rowCount reports the count the owner moves with
 * SetRowCount, and data reads the line behind a row through LineAt, either at the store's own
 * index or at an index from the ShowOnly list.
 */
#include "window/log_model.h"

#include <QBrush>
#include <QColor>

#include "control/log_colors.h"
#include "control/printable_text.h"
#include "window/qstring_conversion.h"

namespace {

QColor ColorFromBgr(std::int32_t bgr) {
  // The stored colour keeps red in its low byte: 0x0000FF gives QColor(255, 0, 0).
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

QString QORLogRowText(const QORListItemsData& line) {
  return QORNeedsEscape(line.Text) ? QORToQString(QORPrintableText(line.Text))
                                   : QORToQString(line.Text);
}

QORLogModel::QORLogModel(const QORListItems& store) : store_(store) {}

int QORLogModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : rowCount_;
}

QVariant QORLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0) return {};
  const QORListItemsData* line = LineAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      // A row beyond the store keeps an empty caption.
      return line != nullptr ? QORLogRowText(*line) : QString();
    case Qt::BackgroundRole:
      // A row beyond the store is painted in the log's white.
      return QBrush(ColorFromBgr(line != nullptr ? line->Color : kQORLogWhite));
    case Qt::ForegroundRole:
      return QBrush(Qt::black);
    default:
      return {};
  }
}

void QORLogModel::SetRowCount(int count) {
  if (count == rowCount_) return;
  // Growing from 10 to 12 inserts rows 10 and 11; any shrink resets the whole view.
  if (count > rowCount_) {
    beginInsertRows(QModelIndex(), rowCount_, count - 1);
    rowCount_ = count;
    endInsertRows();
    return;
  }
  beginResetModel();
  rowCount_ = count;
  endResetModel();
}

void QORLogModel::ShowOnly(const std::vector<std::uint32_t>* lines) {
  beginResetModel();
  shownLines_ = lines;
  // The view has no rows until the owner calls SetRowCount for the new list.
  rowCount_ = 0;
  endResetModel();
}

const QORListItemsData* QORLogModel::LineAt(int row) const {
  if (row < 0) return nullptr;
  const auto index = static_cast<std::size_t>(row);
  if (shownLines_ == nullptr) return store_.GetLine(static_cast<std::uint32_t>(index));
  return index < shownLines_->size() ? store_.GetLine((*shownLines_)[index]) : nullptr;
}
