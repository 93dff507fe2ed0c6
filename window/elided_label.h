// A one-line label for texts that may be longer than the window is wide (a
// path, a job's summary): the text is cut in its middle, so the beginning and
// the file name at its end stay readable, and the whole text is the tooltip.
#pragma once

#include <QLabel>
#include <QStringList>

class QORElidedLabel final : public QLabel {
 public:
  explicit QORElidedLabel(QWidget* parent);

  // Sets the text; where it is too wide, the parts named in shortenable (the
  // folders of a status line) are cut in their middles first, so that the
  // rest stays whole; where that is not enough, the line loses its beginning,
  // so that its end (the figures) stays in sight.
  void SetText(const QString& text, const QStringList& shortenable = {});
  // The text as it is drawn at the label's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The text with each shortenable part cut to at most room pixels.
  QString Shortened(int room) const;

  QStringList shortenable_;
};
