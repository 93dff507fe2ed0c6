#include "platform/program_environment.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>  // needs the types of windows.h
// clang-format on

#include <memory>

// Windows ends no process for a failing write: the write's call reports it.
void QORIgnoreWriteFailureSignals() {}

// An interactive session always has a desktop to show the window on.
bool QORDisplayAvailable() { return true; }

std::vector<std::u16string> QORProgramArguments(int /*argc*/, const char* const* /*argv*/) {
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(
      CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::u16string> arguments;
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    arguments.emplace_back(reinterpret_cast<const char16_t*>(words.get()[i]));
  }
  return arguments;
}
