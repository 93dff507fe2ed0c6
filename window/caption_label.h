// The caption above a directory box. A caption that is wider than its pane
// breaks into lines, first after a " / " that joins two captions, then between
// words, so no word is cut at the default window size or with large text.
// The two panes' captions take the same number of lines, so their boxes stay
// side by side.
#pragma once

#include <QLabel>
#include <QStringList>

class QORCaptionLabel final : public QLabel {
 public:
  QORCaptionLabel(QWidget* parent, const QString& caption);

  // The caption of the other pane, whose line count this one matches.
  void SetPartner(QORCaptionLabel* partner) { partner_ = partner; }
  // Sets the caption and has both captions laid out again.
  void SetCaption(const QString& caption);

  // The caption's lines at a width (mnemonic marks included).
  QStringList WrappedLines(int width) const;
  // The width a line takes when drawn.
  int LineWidth(const QString& line) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int LineCountFor(int width) const;

  QORCaptionLabel* partner_ = nullptr;
};
