#include "window/log_model.h"

#include <QBrush>
#include <QColor>

#include "window/log_colors.h"
#include "window/qstring_conversion.h"

namespace {

QColor ColorFromBgr(std::int32_t bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

QORLogModel::QORLogModel(const QORListItems& store) : store_(store) {}

int QORLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : row_count_;
}

QVariant QORLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0) return {};
  const QORListItemsData* line = store_.GetLine(static_cast<std::uint32_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      // A row beyond the store keeps an empty caption.
      return line != nullptr ? QORToQString(line->Text) : QString();
    case Qt::BackgroundRole:
      return QBrush(ColorFromBgr(line != nullptr ? line->Color : kQORLogWhite));
    case Qt::ForegroundRole:
      return QBrush(Qt::black);
    default:
      return {};
  }
}

void QORLogModel::SetRowCount(int count) {
  if (count == row_count_) return;
  if (count > row_count_) {
    beginInsertRows(QModelIndex(), row_count_, count - 1);
    row_count_ = count;
    endInsertRows();
    return;
  }
  beginResetModel();
  row_count_ = count;
  endResetModel();
}
