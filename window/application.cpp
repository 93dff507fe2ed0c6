/*
 * Implements the application object and its error box. Once a handler is set, notify wraps each
 * event delivery in a try block and passes the error text to the handler, empty for a non-standard
 * exception. ShowErrorBox always writes to standard error and opens a modal box only when the
 * platform was judged answerable at construction, or the flag was set since.
 */
#include "window/application.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <utility>

#include "window/qstring_conversion.h"

namespace {

// Platforms whose windows no one sees.
bool ShowsNothing(const QString& platform) {
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
         platform == QLatin1String("minimalegl");
}

}  // namespace

QORApplication::QORApplication(int& argc, char** argv)
    : QApplication(argc, argv), errorBoxCanBeAnswered_(!ShowsNothing(platformName())) {}

void QORApplication::SetErrorBoxCanBeAnswered(bool canBeAnswered) {
  errorBoxCanBeAnswered_ = canBeAnswered;
}

void QORApplication::SetExceptionEvent(ExceptionEvent handler) {
  exceptionEvent_ = std::move(handler);
}

bool QORApplication::notify(QObject* receiver, QEvent* event) {
  // With no handler nothing is caught here, so an error leaves through the event loop.
  if (!exceptionEvent_) return QApplication::notify(receiver, event);
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    exceptionEvent_(receiver, QORFromQString(QString::fromUtf8(error.what())));
  } catch (...) {
    exceptionEvent_(receiver, std::u16string_view());
  }
  // After a caught error the event counts as handled.
  return true;
}

void QORApplication::ShowErrorBox(std::u16string_view text) const {
  const QString message = QORToQString(text);
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (!errorBoxCanBeAnswered_) return;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Abort);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
