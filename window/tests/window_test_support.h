// Shared pieces of the window tests: a form started as the program starts
// it, and the report loop driven from a test; with the helpers of every test
// above the engine (control/tests/test_support.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "control/tests/test_support.h"
#include "window/zb_mirror.h"

class QComboBox;
class QString;

// Failure messages show a QString as its text.
void PrintTo(const QString& text, std::ostream* out);

namespace qor_test {

// Where a form keeps its settings and its window state: inside dir.
TZB_MirrorStartup StartupIn(const TempDir& dir);

// A form as the program entry creates and shows it.
std::unique_ptr<TZB_Mirror> MakeShownForm(TZB_MirrorStartup startup);

// Runs body from inside the form's report loop, as every handler of the
// running program runs; then lets a running job end and closes the form.
void RunInsideReportLoop(TZB_Mirror& form, const std::function<void()>& body);

// Turns the report pump until done() holds or the time is up; the result of done().
bool PumpUntil(TZB_Mirror& form, const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// Makes the form the active window and gives the control the keyboard focus,
// as a user's click does.
void Focus(TZB_Mirror& form, QWidget& control);

// Types text into a combo box's edit field key by key, replacing what was there.
void TypeInto(QComboBox& combo, const QString& text);

// Answers the next modal question the window asks with key (pressed in
// the question as a user would), and keeps its text in *asked. A question
// that never comes leaves *asked as it was.
void AnswerNextQuestion(int key, QString* asked);
// Stops waiting for a question that never came.
void CloseQuestions();

// The texts of the log, in order.
std::vector<std::u16string> LogTexts(TZB_Mirror& form);

}  // namespace qor_test
