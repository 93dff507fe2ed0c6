// Shared pieces of the window tests: temporary directories, files, a form
// started as the program starts it, and the report loop driven from a test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "window/zb_mirror.h"

class QComboBox;
class QString;

// Failure messages show a QString as its text.
void PrintTo(const QString& text, std::ostream* out);

namespace qor_test {

// A fresh directory under the system's temporary directory, removed with all
// its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path, no trailing separator.
  const std::string& Path() const { return path_; }
  std::string Sub(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  std::u16string Wide(std::string_view relative = {}) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::vector<std::uint8_t> ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view wide);

// Where a form keeps its settings file and automatic log: inside dir.
TZB_MirrorStartup StartupIn(const TempDir& dir, std::vector<std::u16string> parameters = {});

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

// The serialised record of a report: fields 0, 1, ... in order.
std::vector<std::uint8_t> ReportPayload(const std::vector<std::vector<std::uint8_t>>& fields);
std::vector<std::uint8_t> TextField(std::u16string_view text);
std::vector<std::uint8_t> Int32Field(std::int32_t value);
std::vector<std::uint8_t> DoubleField(double value);

// The texts of the log, in order.
std::vector<std::u16string> LogTexts(TZB_Mirror& form);

}  // namespace qor_test
