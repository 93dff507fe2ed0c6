/*
 * A plain-text label that wraps its caption itself and draws it bottom-aligned. WrappedLines
 * decides the layout: heightForWidth counts its lines, taking the partner's count when that is
 * larger so both captions have equal height, and paintEvent draws the same lines. The size hints
 * and wrapping measure with LineWidth, which leaves out mnemonic marks. SetCaption lays out both
 * labels again, because a change to one caption can change the other's height.
 */
#include "window/caption_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// The text as drawn: a mnemonic mark "&" is not shown, "&&" shows one "&".
QString WithoutMnemonic(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An '&' is dropped and the character after it kept, so "&&F" gives "&F"; a final '&' has
    // nothing after it and is kept.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown.append(text[i]);
  }
  return shown;
}

}  // namespace

QORCaptionLabel::QORCaptionLabel(QWidget* parent, const QString& caption) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(caption);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAlignment(Qt::AlignLeft | Qt::AlignBottom);
}

void QORCaptionLabel::SetCaption(const QString& caption) {
  if (caption == text()) return;
  setText(caption);
  updateGeometry();
  if (partner_ != nullptr) partner_->updateGeometry();
}

int QORCaptionLabel::LineWidth(const QString& line) const {
  return fontMetrics().horizontalAdvance(WithoutMnemonic(line));
}

QStringList QORCaptionLabel::WrappedLines(int width) const {
  const QString caption = text();
  // A caption that fits stays one line, even if it contains " / ".
  if (LineWidth(caption) <= width) return {caption};
  // Two captions joined by " / " part there first, the "/" closing the first line.
  QStringList parts;
  for (const QString& part : caption.split(QStringLiteral(" / "))) {
    // Each piece after the first closes the previous one with " /", so "A / B" gives "A /" and "B"
    // before any word wrapping.
    if (!parts.isEmpty()) parts.last().append(QStringLiteral(" /"));
    parts.append(part);
  }
  QStringList lines;
  for (const QString& part : parts) {
    QString line;
    for (const QString& word : part.split(u' ', Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + u' ' + word;
      // A word wider than the width still starts a line of its own and is never cut, so such a
      // line can exceed the width.
      if (line.isEmpty() || LineWidth(longer) <= width) {
        line = longer;
      } else {
        lines.append(line);
        line = word;
      }
    }
    if (!line.isEmpty()) lines.append(line);
  }
  return lines;
}

int QORCaptionLabel::LineCountFor(int width) const {
  return static_cast<int>(WrappedLines(width).size());
}

int QORCaptionLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int textWidth = width - margins.left() - margins.right();
  int lines = LineCountFor(textWidth);
  if (partner_ != nullptr) lines = std::max(lines, partner_->LineCountFor(textWidth));
  // Uses the larger of the two line counts, so both panes get the same height at the same width.
  return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize QORCaptionLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  const int width = LineWidth(text()) + margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

QSize QORCaptionLabel::minimumSizeHint() const {
  // As narrow as the widest word: the caption breaks rather than widen the pane.
  int widest = 0;
  for (const QString& word : text().split(u' ', Qt::SkipEmptyParts)) {
    widest = std::max(widest, LineWidth(word));
  }
  const QMargins margins = contentsMargins();
  const int width = widest + margins.left() + margins.right();
  return {width, heightForWidth(width)};
}

void QORCaptionLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QStringList lines = WrappedLines(area.width());
  const int lineHeight = fontMetrics().lineSpacing();
  // Bottom-aligned: the last line sits just above the box.
  int top = area.bottom() + 1 - static_cast<int>(lines.size()) * lineHeight;
  for (const QString& line : lines) {
    const QRect lineArea(area.left(), top, area.width(), lineHeight);
    // TextShowMnemonic underlines the character after '&', and LineWidth measured the text without
    // that mark.
    style()->drawItemText(&painter, lineArea,
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), line, foregroundRole());
    top += lineHeight;
  }
}
