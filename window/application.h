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

  // Only argv[0] is handed on to Qt (argc must be 1): every other parameter
  // is the program's own, so a directory named "-platform" stays a directory.
  // The error box can be answered unless the platform in use shows nothing
  // (offscreen, minimal), whoever chose it.
  QORApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
  void SetExceptionEvent(ExceptionEvent handler);
  // For a stand-in user who answers boxes on a platform that shows nothing.
  void SetErrorBoxCanBeAnswered(bool canBeAnswered);

  // The error box: error icon, the text, one Abort button; returns when it is
  // closed. The text also goes to standard error, where it is all there is
  // when the box cannot be answered.
  void ShowErrorBox(std::u16string_view text) const;

 private:
  ExceptionEvent exceptionEvent_;
  bool errorBoxCanBeAnswered_;
};
