#include "window/application.h"

#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <utility>

#include "window/qstring_conversion.h"

namespace {

QtMessageHandler qt_default_handler = nullptr;

void DropWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  if (qt_default_handler != nullptr) qt_default_handler(type, context, message);
}

// Platforms whose windows no one sees.
bool ShowsNothing(const QString& platform) {
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
         platform == QLatin1String("minimalegl");
}

}  // namespace

QORApplication::QORApplication(int& argc, char** argv)
    : QApplication(argc, argv), error_box_can_be_answered_(!ShowsNothing(platformName())) {}

void QORApplication::SetErrorBoxCanBeAnswered(bool canBeAnswered) {
  error_box_can_be_answered_ = canBeAnswered;
}

void QORSilenceQtWarnings() { qt_default_handler = qInstallMessageHandler(DropWarnings); }

void QORApplication::SetExceptionEvent(ExceptionEvent handler) {
  exception_event_ = std::move(handler);
}

bool QORApplication::notify(QObject* receiver, QEvent* event) {
  if (!exception_event_) return QApplication::notify(receiver, event);
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    exception_event_(receiver, QORFromQString(QString::fromUtf8(error.what())));
  } catch (...) {
    exception_event_(receiver, std::u16string_view());
  }
  return true;
}

void QORApplication::ShowErrorBox(std::u16string_view text) const {
  const QString message = QORToQString(text);
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (!error_box_can_be_answered_) return;
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Abort);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

std::u16string QORInternalErrorText(const QObject* sender, std::u16string_view message) {
  std::u16string text = u"Internal error";
  if (sender != nullptr) text += u" at - " + QORFromQString(sender->objectName());
  text += u'\n';
  text += message;
  return text;
}
