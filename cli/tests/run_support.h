// Shared pieces of the tests that run the real program: the trees it leaves,
// its log files read strictly, and the lines it prints.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qor_test {

// The program the tests run: $QOR_TEST_PROGRAM, which the test command sets
// to the full program and to the one built without the window in turn.
std::string ProgramUnderTest();
// True when that program has the window ($QOR_TEST_PROGRAM_HAS_WINDOW=1).
bool ProgramHasWindow();

// Every entry under root: relative name -> "dir", "link:<target>" or the file's bytes.
std::map<std::string, std::string> Tree(const std::string& root);

// "yyyy-mm-dd-hh-nn-ss.txt", or "yyyy-mm-dd-hh-nn-ss-N.txt" for a later run
// of the same second.
bool IsAutoLogName(std::string_view name);
// The automatic logs in dir, by name.
std::vector<std::string> LogFiles(const std::string& dir);
// The lines of a log file, decoded by a strict UTF-16 decoder (iconv, which
// rejects a lone surrogate); fails the test when the file is no valid log file.
std::vector<std::u16string> LogLines(const std::string& path);
// True for the line that opens an unattended run's log:
// "qormirror <version> - <job> - <master> onto <mirror> - options ... - started
// yyyy-mm-dd hh:mm:ss".
bool IsRunHeader(std::u16string_view line);
// The lines of a log file after the run's header line; fails the test when
// the first line is no header.
std::vector<std::u16string> LogBody(const std::string& path);
bool Contains(const std::vector<std::u16string>& lines, std::u16string_view line);

std::string RandomBytes(std::size_t size, unsigned seed);
void SetModified(const std::string& path, std::time_t seconds);

// The lines of a text, each without its "\n"; a last line without one counts too.
std::vector<std::string> TextLines(std::string_view text);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

}  // namespace qor_test
