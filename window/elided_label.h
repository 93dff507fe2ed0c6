// A one-line label for texts that may be longer than the window is wide (a
// path, a job's summary): the text is cut in its middle, so the beginning and
// the file name at its end stay readable, and the whole text is the tooltip.
#pragma once

#include <QLabel>

class QORElidedLabel final : public QLabel {
 public:
  explicit QORElidedLabel(QWidget* parent);

  // The text as it is drawn at the label's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};
