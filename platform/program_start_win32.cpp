// Windows cannot run another program in place of a process: the program is
// started with this process's command line and standard handles, waited for,
// and this process ends with its exit code, so that whoever started it sees
// one program.
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/program_start.h"
#include "platform/system_error.h"

namespace {

// The command line past its first token, the program's own name (quoted, or
// up to the first blank), as CommandLineToArgvW reads it.
std::wstring_view ParametersOf(std::wstring_view commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    end = commandLine.find(L'"', 1);
    end = end == std::wstring_view::npos ? commandLine.size() : end + 1;
  } else {
    while (end < commandLine.size() && commandLine[end] != L' ' && commandLine[end] != L'\t') ++end;
  }
  return commandLine.substr(end);
}

}  // namespace

std::u16string QORReplaceWithProgram(std::u16string_view path, char**) {
  const std::wstring program(path.begin(), path.end());
  std::wstring commandLine = L"\"" + program + L"\"";
  commandLine += ParametersOf(GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return QORLastErrorText();
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  ExitProcess(code);
}
