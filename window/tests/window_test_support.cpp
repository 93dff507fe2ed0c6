/*
 * Helpers that drive a real main window from GoogleTest. A form is built with its settings and
 * window state in a temporary directory, and test bodies are queued so they run while the
 * application's event loop dispatches. The report pump is then turned until a condition holds.
 * Modal questions are answered by a polling timer shared by AnswerNextQuestion and CloseQuestions,
 * so each new wait first drops the previous one. The log is read back through the test access
 * class.
 */
#include "window/tests/window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "window/tests/zb_mirror_test_access.h"

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qor_test {

// Both files sit inside dir, so a test never reads or writes the user's own settings.
TZB_MirrorStartup StartupIn(const TempDir& dir) {
  return TZB_MirrorStartup{
      .SettingsFilePath = dir.Wide("Options.cfg"),
      .WindowStateFilePath = dir.Wide("window.conf"),
  };
}

std::unique_ptr<TZB_Mirror> MakeShownForm(TZB_MirrorStartup startup) {
  auto form = std::make_unique<TZB_Mirror>(std::move(startup));
  form->show();
  return form;
}

bool PumpUntil(TZB_Mirror& form, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  // The deadline is checked only between pumps, so one slow PumpReports call can overrun limit by
  // its own length.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    form.PumpReports();
  }
  return true;
}

void RunInsideReportLoop(TZB_Mirror& form, const std::function<void()>& body) {
  bool finished = false;
  // Queued behind WM_REPORT_LOOP, so it is handled from inside the loop.
  QMetaObject::invokeMethod(
      &form,
      [&] {
        body();
        TZB_MirrorTestAccess access(form);
        // A job left running would outlive the form, so it is cancelled over and over while
        // pumping until the controller reports none. The cancel is repeated because it takes
        // effect only once the job's first reports have come.
        if (access.JobRunning()) {
          EXPECT_TRUE(PumpUntil(form, [&] {
            access.Controller().Cancel();  // until the job's first reports have come
            return !access.JobRunning();
          }));
        }
        form.close();
        finished = true;
      },
      Qt::QueuedConnection);
  // Two minutes bounds a body that never gets dispatched; finished stays false and the assertion
  // below reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(finished) << "the test body never ran inside the report loop";
  // Closing the form must also have ended its report loop.
  EXPECT_FALSE(TZB_MirrorTestAccess(form).ReportLoopActive());
}

void Focus(TZB_Mirror& form, QWidget& control) {
  form.activateWindow();
  // hasFocus holds only while the widget's window is the active window, so the form is made active
  // before the focus is set.
  QApplication::setActiveWindow(&form);
  control.setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(control.hasFocus()) << control.objectName().toStdString() << " takes no focus";
}

void TypeInto(QComboBox& combo, const QString& text) {
  combo.lineEdit()->clear();
  // Key events count as user edits, so textEdited fires as it does for a user, unlike setText.
  QTest::keyClicks(combo.lineEdit(), text);
}

namespace {

// Polls for the question from the event loop the question itself runs.
QTimer* questionWatch = nullptr;

}  // namespace

// Any earlier watch is stopped first, so at most one timer polls at a time. The timer polls every
// 10 ms because the question runs its own nested event loop, and the timer's callbacks are
// dispatched from inside it. Polls that find no QMessageBox as the active modal widget return and
// wait for the next tick.
void AnswerNextQuestion(int key, QString* asked) {
  CloseQuestions();
  questionWatch = new QTimer(qApp);
  QObject::connect(questionWatch, &QTimer::timeout, qApp, [key, asked] {
    auto* const question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (question == nullptr) return;
    *asked = question->text();
    // The watch stops before the key is sent, so the timer cannot answer the same question twice
    // while the key is being handled.
    CloseQuestions();
    // The key goes where the keyboard focus is, inside the question.
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr || target->window() != question) target = question;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
  });
  questionWatch->start(10);
}

void CloseQuestions() {
  if (questionWatch == nullptr) return;
  questionWatch->stop();
  // Deleting it at once would destroy the timer while its timeout call is still running.
  questionWatch->deleteLater();  // it may be the sender of the call
  questionWatch = nullptr;
}

std::vector<std::u16string> LogTexts(TZB_Mirror& form) {
  const QORListItems& store = TZB_MirrorTestAccess(form).LogStore();
  std::vector<std::u16string> texts;
  for (std::uint32_t line = 0; line < store.Count(); ++line)
    texts.push_back(store.GetLine(line)->Text);
  return texts;
}

}  // namespace qor_test
