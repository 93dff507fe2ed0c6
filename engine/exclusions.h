// Exclusion patterns in the form users know from .gitignore, matched against
// names relative to a root as a scan walks the tree.
//
// Pattern form (one pattern per text):
//   *.tmp        any entry of that name at any depth ('*' and '?' never match a
//                separator, '[abc]', '[a-z]', '[!x]' or '[^x]', '[[:digit:]]'
//                as in a shell)
//   cache/       directories only (a trailing '/')
//   /build       anchored at the root; a '/' inside the pattern anchors it
//                too ("doc/api" is the root's doc/api, never x/doc/api)
//   **/logs      "logs" at any depth; "a/**/b" is a/b, a/x/b, a/x/y/b;
//                "logs/**" is everything inside logs but not logs itself
//   !keep.tmp    takes back what an earlier pattern excluded: of all the
//                patterns that match an entry, the last one decides
//   \x           the character x itself ("\!a", "\#a", "\[", "a\ ")
// Trailing spaces are dropped unless escaped. A pattern always uses '/'
// between components, whatever the platform's separator.
//
// An excluded directory is not entered at all, so nothing below it can be
// taken back: after "build/" the pattern "!build/keep" has no effect (as in
// git, whose rule is the same).
//
// Ignoring case ignores case and nothing else (simple case folding, as the
// collation does): "a" and full-width "ａ", "ß" and "ss" stay different.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Why a pattern was refused.
struct QORExclusionError {
  std::u16string Pattern;  // as given
  std::u16string Reason;   // what is wrong with it, a short phrase

  // One line for the log and standard error, ending in the pattern.
  std::u16string Message() const;
};

class QORExclusions {
 public:
  // A directory reached by the walk: the anchored patterns that may still
  // match an entry inside it. Cheap to copy when no pattern is anchored.
  class Directory {
   public:
    bool operator==(const Directory&) const = default;

   private:
    friend class QORExclusions;
    struct State {
      std::uint32_t Pattern;  // index in anchored_
      std::uint32_t Segment;  // the component of it to match next
      auto operator<=>(const State&) const = default;
    };
    std::vector<State> states_;
  };

  QORExclusions();  // excludes nothing
  ~QORExclusions();
  QORExclusions(QORExclusions&&) noexcept;
  QORExclusions& operator=(QORExclusions&&) noexcept;
  QORExclusions(const QORExclusions&) = delete;
  QORExclusions& operator=(const QORExclusions&) = delete;

  // Replaces the list by patterns, in order. A pattern that cannot be parsed
  // (an unclosed '[', a '!' or '/' alone, a trailing '\', an empty pattern,
  // two '/' in a row, a line break, ...) leaves the list empty and is named
  // in *error; gives false then.
  bool Compile(std::vector<std::u16string> patterns, bool caseSensitive, QORExclusionError* error);

  bool Empty() const { return patterns_.empty(); }
  bool CaseSensitive() const { return caseSensitive_; }
  // The patterns as given to Compile.
  const std::vector<std::u16string>& Patterns() const { return patterns_; }

  // The root of the walk.
  Directory Root() const;
  // Whether the entry name (one component) directly inside directory is left
  // out; isDirectory says whether the entry is a directory, which
  // directory-only patterns need. A directory that is left out is not entered.
  bool Excludes(const Directory& directory, std::u16string_view name, bool isDirectory) const;
  // The directory name (one component, not left out) inside directory.
  Directory Enter(const Directory& directory, std::u16string_view name) const;

  // The same for a whole relative name (components joined by the platform's
  // separator): true when the entry or any directory above it is left out.
  bool ExcludesPath(std::u16string_view relativeName, bool isDirectory) const;

  // The compiled form, known only to the source file.
  struct Segment;
  struct Pattern;

 private:
  bool Matches(const Segment& segment, std::u16string_view name) const;
  std::u16string_view Folded(std::u16string_view name) const;
  void AddState(std::uint32_t pattern, std::uint32_t segment, Directory* directory) const;

  std::vector<std::u16string> patterns_;
  bool caseSensitive_ = true;
  std::vector<bool> negated_;      // by pattern index
  std::vector<Pattern> anyDepth_;  // single-component patterns, in pattern order
  std::vector<Pattern> anchored_;  // matched component by component from the root
};

// The patterns of an exclusion file's text, one per line: blank lines and
// lines that begin with '#' are skipped ("\#" begins a pattern with '#');
// CR LF line ends and a leading byte-order mark are taken as they come.
// Reading the file is the caller's.
std::vector<std::u16string> QORSplitExclusionFile(std::u16string_view text);
// The patterns typed in the window's box: one per line or separated by ';'
// ("\;" is a ';' of the pattern), spaces around each left out, blank ones and
// those that begin with '#' skipped.
std::vector<std::u16string> QORSplitExclusionBox(std::u16string_view text);

// The kept form of a pattern list, to store beside a compare result: one
// pattern per line, exactly as given (no pattern holds a line break).
std::u16string QORKeptPatternsText(const std::vector<std::u16string>& patterns);
// The list back from its kept form.
std::vector<std::u16string> QORPatternsFromKeptText(std::u16string_view text);
