#include "window/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

QORElidedLabel::QORElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);  // a file name is never markup
  // Never widens the window: the text is cut to the width the label gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void QORElidedLabel::SetText(const QString& text, const QStringList& shortenable) {
  shortenable_ = shortenable;
  shortenable_.removeAll(QString());
  if (text == this->text()) return update();  // the parts may be new
  setText(text);
}

QString QORElidedLabel::ShownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  if (metrics.horizontalAdvance(text()) <= width) return text();
  if (!shortenable_.isEmpty()) {
    // The widest room for each part at which the whole line fits.
    int low = metrics.horizontalAdvance(QChar(0x2026));
    int high = 0;
    for (const QString& part : shortenable_) high = std::max(high, metrics.horizontalAdvance(part));
    int best = -1;
    while (low <= high) {
      const int room = low + (high - low) / 2;
      if (metrics.horizontalAdvance(Shortened(room)) <= width) {
        best = room;
        low = room + 1;
      } else {
        high = room - 1;
      }
    }
    if (best >= 0) return Shortened(best);
    // Too narrow even so: the end of the line, which holds the figures, stays.
    return metrics.elidedText(Shortened(low), Qt::ElideLeft, width);
  }
  return metrics.elidedText(text(), Qt::ElideMiddle, width);
}

QString QORElidedLabel::Shortened(int room) const {
  const QFontMetrics metrics = fontMetrics();
  QString shortened = text();
  for (const QString& part : shortenable_) {
    shortened.replace(part, metrics.elidedText(part, Qt::ElideMiddle, room));
  }
  return shortened;
}

void QORElidedLabel::paintEvent(QPaintEvent*) {
  // Measured at each paint, so a new text and a new width are both cut afresh.
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

bool QORElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (ShownText() != text()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QLabel::event(event);
}
