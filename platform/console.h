// Standard error as an unattended run writes to it: plain UTF-8 lines, and on
// a terminal a progress line redrawn in place.
#pragma once

#include <string>
#include <string_view>

class QORConsole {
 public:
  // fd: the stream written to; it stays open and is not owned.
  explicit QORConsole(int fd);

  static QORConsole StandardError();

  bool IsTerminal() const { return terminal_; }
  // The terminal's width in columns; 80 when it cannot be told.
  int Columns() const;
  // Writes all of it; a failed write is dropped (there is nowhere to tell it).
  void Write(std::string_view bytes) const;

 private:
  int fd_;
  bool terminal_;
};

// Columns a code point takes on a terminal: 0 for combining marks, 2 for wide
// characters, 1 for the rest (also for what the locale cannot tell).
int QORColumnsOf(char32_t codePoint);
