// The application object. Whatever escapes an event handler of the window
// thread is caught here and handed to the unexpected-error handler that the
// main window installs; before that (and after it is gone) it goes on to the
// program entry.
#pragma once

#include <QApplication>
#include <functional>
#include <string>
#include <string_view>

class QORApplication final : public QApplication {
 public:
  // sender: the object whose handler raised the error; message: its text.
  using ExceptionEvent = std::function<void(const QObject* sender, std::u16string_view message)>;

  // errorBoxCanBeAnswered is false when no one can see a message box (the
  // offscreen platform chosen because there is no display).
  QORApplication(int& argc, char** argv, bool errorBoxCanBeAnswered);

  bool notify(QObject* receiver, QEvent* event) override;
  void SetExceptionEvent(ExceptionEvent handler);

  // The error box: error icon, the text, one Abort button; returns when it is
  // closed. The text also goes to standard error, where it is all there is
  // when the box cannot be answered.
  void ShowErrorBox(std::u16string_view text) const;

 private:
  ExceptionEvent exception_event_;
  bool error_box_can_be_answered_;
};

// "Internal error at - " and the object's name, or "Internal error" without an
// object; then a line break and the message.
std::u16string QORInternalErrorText(const QObject* sender, std::u16string_view message);
