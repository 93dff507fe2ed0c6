#include "window/tests/window_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/tagged_record.h"
#include "platform/name_conversion.h"
#include "window/tests/zb_mirror_test_access.h"

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace qor_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qor-window-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::Wide(std::string_view relative) const {
  return QORFromNativeName(relative.empty() ? path_ : Sub(relative));
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() !=
         std::filesystem::file_type::not_found;
}

std::u16string Wide(std::string_view utf8) { return QORFromNativeName(utf8); }
std::string Narrow(std::u16string_view wide) { return QORToNativeName(wide); }

TZB_MirrorStartup StartupIn(const TempDir& dir, std::vector<std::u16string> parameters) {
  return TZB_MirrorStartup{
      .Parameters = std::move(parameters),
      .ExecutablePath = dir.Wide("qormirror"),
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
        if (access.JobRunning()) {
          access.Worker().CancelRequested.store(1);
          EXPECT_TRUE(PumpUntil(form, [&] { return !access.JobRunning(); }));
        }
        form.close();
        finished = true;
      },
      Qt::QueuedConnection);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!finished && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(finished) << "the test body never ran inside the report loop";
  EXPECT_FALSE(TZB_MirrorTestAccess(form).ReportLoopActive());
}

void Focus(TZB_Mirror& form, QWidget& control) {
  form.activateWindow();
  QApplication::setActiveWindow(&form);
  control.setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(control.hasFocus()) << control.objectName().toStdString() << " takes no focus";
}

void TypeInto(QComboBox& combo, const QString& text) {
  combo.lineEdit()->clear();
  QTest::keyClicks(combo.lineEdit(), text);
}

std::vector<std::uint8_t> ReportPayload(const std::vector<std::vector<std::uint8_t>>& fields) {
  QOROptTiny record;
  for (std::size_t number = 0; number < fields.size(); ++number) {
    const std::vector<std::uint8_t>& value = fields[number];
    record.Add(static_cast<std::int32_t>(number))
        .SetBytes(value.data(), static_cast<std::int32_t>(value.size()));
  }
  const QORMem bytes = record.SaveToMem();
  return {bytes.Data.get(), bytes.Data.get() + bytes.Length};
}

std::vector<std::uint8_t> TextField(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> Int32Field(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

std::vector<std::uint8_t> DoubleField(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes;
  for (int shift = 0; shift < 64; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  return bytes;
}

std::vector<std::u16string> LogTexts(TZB_Mirror& form) {
  const QORListItems& store = TZB_MirrorTestAccess(form).LogStore();
  std::vector<std::u16string> texts;
  for (std::uint32_t line = 0; line < store.Count(); ++line)
    texts.push_back(store.GetLine(line)->Text);
  return texts;
}

}  // namespace qor_test
