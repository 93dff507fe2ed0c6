/*
 * Installs test-only hooks on the main form, each switched on by an environment variable read once
 * at install time. With QOR_TEST_ANSWER_ERROR_BOX=1, the application is marked as having someone
 * to answer its error box. A repeating 20 ms timer then prints the active modal message box and
 * clicks its Abort button. With QOR_TEST_FAULT_AT set, a FaultInjector owned by the form filters
 * the chosen object's events and throws when a private user event arrives; a single-shot timer
 * posts that event 100 ms later.
 */
#include "window/tests/test_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

#include "window/application.h"
#include "window/zb_mirror.h"

namespace {

constexpr auto kFaultEvent = static_cast<QEvent::Type>(QEvent::User + 77);

// Throws from inside the handling of one event of its target.
class FaultInjector final : public QObject {
 public:
  FaultInjector(QObject& owner, QEvent::Type trigger, QByteArray message, bool standard)
      : QObject(&owner), trigger_(trigger), message_(std::move(message)), standard_(standard) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Every other event goes to the base filter, which does not swallow it, so the target behaves
    // normally until the posted event arrives.
    if (event->type() != trigger_) return QObject::eventFilter(watched, event);
    if (standard_) throw std::runtime_error(message_.toStdString());
    // An int is not derived from std::exception, so this exercises the handler's branch for
    // foreign exceptions.
    throw 42;
  }

 private:
  QEvent::Type trigger_;
  QByteArray message_;
  bool standard_;
};

void AnswerErrorBox() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  QByteArray buttons;
  for (QAbstractButton* button : box->buttons()) {
    buttons += box->standardButton(button) == QMessageBox::Abort ? "Abort " : "Other ";
  }
  std::printf("ERROR BOX\nicon=%d\nbuttons=%s\ntext<<%s>>\n", static_cast<int>(box->icon()),
              buttons.trimmed().constData(), box->text().toUtf8().constData());
  std::fflush(stdout);
  box->button(QMessageBox::Abort)->click();
}

}  // namespace

void QORInstallTestHooks(TZB_Mirror& form) {
  if (qEnvironmentVariableIntValue("QOR_TEST_ANSWER_ERROR_BOX") == 1) {
    // Someone is there to answer, even on a platform that shows nothing.
    if (auto* app = dynamic_cast<QORApplication*>(QApplication::instance())) {
      app->SetErrorBoxCanBeAnswered(true);
    }
    auto* answerer = new QTimer(QApplication::instance());
    QObject::connect(answerer, &QTimer::timeout, [] { AnswerErrorBox(); });
    answerer->start(20);
  }
  const QByteArray at = qgetenv("QOR_TEST_FAULT_AT");
  if (at.isEmpty()) return;
  QObject* target =
      at == "(unnamed)" ? new QObject(&form) : form.findChild<QObject*>(QString::fromUtf8(at));
  // findChild searches only the form's descendants, so the form itself can only be matched here,
  // by its own name.
  if (target == nullptr && at == form.objectName().toUtf8()) target = &form;
  if (target == nullptr) {
    std::fprintf(stderr, "no object named %s\n", at.constData());
    return;
  }
  auto* injector = new FaultInjector(form, kFaultEvent, qgetenv("QOR_TEST_FAULT_MESSAGE"),
                                     qgetenv("QOR_TEST_FAULT_KIND") != "other");
  target->installEventFilter(injector);
  QTimer::singleShot(100, &form,
                     [target] { QCoreApplication::postEvent(target, new QEvent(kFaultEvent)); });
}
