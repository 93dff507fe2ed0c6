/*
 * Compiles gitignore-style patterns into per-component segments and matches entry names during a
 * tree walk. Compile parses each text with a fresh PatternParser and sorts the results into
 * single-component patterns (anyDepth_) and anchored ones matched component by component from the
 * root; Index keeps list order so the last matching pattern decides, and negated_ says whether it
 * excludes. A walk starts from Root, which holds a (pattern, segment) state for each anchored
 * pattern, advances with Enter for each subdirectory and asks Excludes for each entry. With case
 * ignored, names are folded once per call to meet segment text folded at compile time.
 */
#include "engine/exclusions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "fs/path.h"
#include "platform/case_fold.h"

namespace {

bool IsLeadSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrailSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at text[at] and how many code units it takes; a lone
// surrogate (a name byte that is not UTF-8) is a code point of its own.
char32_t CodePointAt(std::u16string_view text, std::size_t at, std::size_t* length) {
  const char16_t unit = text[at];
  if (IsLeadSurrogate(unit) && at + 1 < text.size() && IsTrailSurrogate(text[at + 1])) {
    *length = 2;
    // Joins a pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
  }
  *length = 1;
  return unit;
}

std::size_t CodePointLength(std::u16string_view text, std::size_t at) {
  std::size_t length = 0;
  CodePointAt(text, at, &length);
  return length;
}

// True when text[at] is preceded by an odd number of backslashes.
bool IsEscaped(std::u16string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (at > backslashes && text[at - backslashes - 1] == u'\\') ++backslashes;
  return backslashes % 2 == 1;
}

struct Interval {
  char32_t First;
  char32_t Last;
};

// A bracket expression: the code points it lists, sorted and merged.
struct CharClass {
  std::vector<Interval> Intervals;
  bool Negated = false;

  // Needs the intervals sorted and disjoint, as Normalise leaves them: upper_bound finds the first
  // interval that starts after c, so only the one before it can hold c; Negated then flips the
  // answer.
  bool Contains(char32_t c) const {
    const auto after = std::upper_bound(Intervals.begin(), Intervals.end(), c,
                                        [](char32_t v, const Interval& i) { return v < i.First; });
    const bool listed = after != Intervals.begin() && c <= std::prev(after)->Last;
    return listed != Negated;
  }

  void Normalise() {
    std::sort(Intervals.begin(), Intervals.end(),
              [](const Interval& a, const Interval& b) { return a.First < b.First; });
    std::vector<Interval> merged;
    for (const Interval& interval : Intervals) {
      // Merges overlapping and adjacent intervals: a-c and d-f become a-f, because d is c + 1.
      if (!merged.empty() && interval.First <= merged.back().Last + 1) {
        merged.back().Last = std::max(merged.back().Last, interval.Last);
      } else {
        merged.push_back(interval);
      }
    }
    Intervals = std::move(merged);
  }

  // Lists the case folding of every member instead of the member, so that a
  // name's folded code point is looked up directly.
  void Fold() {
    std::vector<char32_t> folded;
    for (const Interval& interval : Intervals) {
      // Each member is folded on its own; the break after the push stops at Last even when First
      // equals Last.
      for (char32_t c = interval.First;; ++c) {
        folded.push_back(QORFoldCaseFast(c));
        if (c == interval.Last) break;
      }
    }
    std::sort(folded.begin(), folded.end());
    folded.erase(std::unique(folded.begin(), folded.end()), folded.end());
    Intervals.clear();
    // Every folded point becomes an interval of its own, which Normalise joins back into runs.
    for (const char32_t c : folded) Intervals.push_back({c, c});
    Normalise();
  }
};

struct NamedClass {
  std::u16string_view Name;
  std::initializer_list<Interval> Members;
};

// The POSIX classes a bracket may name, over ASCII as git's are.
const std::array<NamedClass, 12> kNamedClasses{{
    {u"alnum", {{U'0', U'9'}, {U'A', U'Z'}, {U'a', U'z'}}},
    {u"alpha", {{U'A', U'Z'}, {U'a', U'z'}}},
    {u"blank", {{U'\t', U'\t'}, {U' ', U' '}}},
    {u"cntrl", {{0x00, 0x1F}, {0x7F, 0x7F}}},
    {u"digit", {{U'0', U'9'}}},
    {u"graph", {{0x21, 0x7E}}},
    {u"lower", {{U'a', U'z'}}},
    {u"print", {{0x20, 0x7E}}},
    {u"punct", {{0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}}},
    {u"space", {{0x09, 0x0D}, {U' ', U' '}}},
    {u"upper", {{U'A', U'Z'}}},
    {u"xdigit", {{U'0', U'9'}, {U'A', U'F'}, {U'a', U'f'}}},
}};

// Text is a run of literal code units (folded when case is ignored), One is '?', Any is '*' and
// Class a bracket expression.
struct Token {
  enum class Kind : std::uint8_t { Text, One, Any, Class };
  Kind Type = Kind::Text;
  std::u16string Text;  // Kind::Text
  CharClass Members;    // Kind::Class

  static Token Of(Kind type) {
    Token token;
    token.Type = type;
    return token;
  }
};

// The code point that ends text[0, end) and how many code units it takes.
char32_t CodePointBefore(std::u16string_view text, std::size_t end, std::size_t* length) {
  if (end >= 2 && IsTrailSurrogate(text[end - 1]) && IsLeadSurrogate(text[end - 2])) {
    return CodePointAt(text, end - 2, length);
  }
  *length = 1;
  return text[end - 1];
}

// Whether the tokens after the last '*' can end the name: they have nowhere
// else to go. Most names fail here, before any '*' is tried.
bool TailMatches(const std::vector<Token>& tokens, std::u16string_view name) {
  std::size_t end = name.size();
  for (std::size_t t = tokens.size(); t-- > 0;) {
    const Token& token = tokens[t];
    // The first '*' from the end stops the check, leaving what lies before it to GlobMatches;
    // without any '*', name left over at the front is also left to the forward match.
    if (token.Type == Token::Kind::Any) return true;
    if (token.Type == Token::Kind::Text) {
      if (!name.substr(0, end).ends_with(token.Text)) return false;
      end -= token.Text.size();
      continue;
    }
    // A '?' or bracket still needs one more code point at the end.
    if (end == 0) return false;
    std::size_t length = 0;
    const char32_t c = CodePointBefore(name, end, &length);
    if (token.Type == Token::Kind::Class && !token.Members.Contains(c)) return false;
    end -= length;
  }
  return true;
}

// Whole-name glob match; '*' takes any run of code points (of one name), '?'
// one code point. The last '*' is the only point to go back to, which is
// enough when nothing else can take a variable length.
bool GlobMatches(const std::vector<Token>& tokens, std::u16string_view name) {
  if (!TailMatches(tokens, name)) return false;
  std::size_t t = 0;
  std::size_t n = 0;
  // starToken equal to tokens.size() means no '*' has been met yet; starName is where the name
  // stood when the last '*' was taken.
  std::size_t starToken = tokens.size();
  std::size_t starName = 0;
  // When the tokens run out with name left over, the switch is skipped and the '*' is made to take
  // more.
  while (n < name.size() || t < tokens.size()) {
    if (t < tokens.size()) {
      const Token& token = tokens[t];
      switch (token.Type) {
        case Token::Kind::Any:
          starToken = t++;
          starName = n;
          continue;
        case Token::Kind::Text:
          if (name.substr(n).starts_with(token.Text)) {
            n += token.Text.size();
            ++t;
            continue;
          }
          break;
        case Token::Kind::One:
          if (n < name.size()) {
            n += CodePointLength(name, n);
            ++t;
            continue;
          }
          break;
        case Token::Kind::Class:
          if (n < name.size()) {
            std::size_t length = 0;
            if (token.Members.Contains(CodePointAt(name, n, &length))) {
              n += length;
              ++t;
              continue;
            }
          }
          break;
      }
    }
    // On a mismatch the last '*' takes one more code point and matching resumes after it: '*' then
    // "ab" against "aab" fails at 0, then the star takes "a" and "ab" matches from 1. No '*' yet,
    // or a star already holding the rest of the name, means no match.
    if (starToken == tokens.size() || starName >= name.size()) return false;
    starName += CodePointLength(name, starName);
    n = starName;
    t = starToken + 1;
  }
  return true;
}

}  // namespace

// One component of a pattern, in the quickest form that matches it.
struct QORExclusions::Segment {
  enum class Kind : std::uint8_t {
    Literal,   // the name itself
    Prefix,    // "text*"
    Suffix,    // "*text"
    AnyName,   // "*"
    Glob,      // anything else on one name
    AnyDepth,  // "**": any number of whole components
  };
  Kind Type = Kind::Literal;
  std::u16string Text;        // Literal, Prefix, Suffix; folded when ignoring case
  std::vector<Token> Tokens;  // Glob

  static Segment Of(Kind type, std::u16string text = {}, std::vector<Token> tokens = {}) {
    Segment segment;
    segment.Type = type;
    segment.Text = std::move(text);
    segment.Tokens = std::move(tokens);
    return segment;
  }
};

// Anchored patterns list their segments from the root down; the others hold one segment.
struct QORExclusions::Pattern {
  std::vector<Segment> Segments;
  std::uint32_t Index = 0;  // position in the list: the last match decides
  bool DirectoryOnly = false;
};

namespace {

using Segment = QORExclusions::Segment;

// Turns the text of one pattern into its parts, or says why it cannot.
class PatternParser {
 public:
  // Parse appends to Segments and sets the flags, so each parser serves one pattern; Compile makes
  // a fresh one for each.
  explicit PatternParser(bool caseSensitive) : caseSensitive_(caseSensitive) {}

  // Empty reason on success.
  std::u16string Parse(std::u16string_view text) {
    if (text.find_first_of(u"\r\n") != std::u16string_view::npos) {
      return u"a line break cannot be part of a pattern (? matches one)";
    }
    while (!text.empty() && text.back() == u' ' && !IsEscaped(text, text.size() - 1)) {
      text.remove_suffix(1);
    }
    if (text.empty()) return u"the pattern is empty";
    // Only a leading '!' negates; "\!a" begins with the backslash and is the name "!a".
    if (text.front() == u'!') {
      Negated = true;
      text.remove_prefix(1);
      if (text.empty()) return u"nothing follows the !";
    }
    // Checked after the '!', so "!cache/" takes back directories only.
    if (text.back() == u'/' && !IsEscaped(text, text.size() - 1)) {
      DirectoryOnly = true;
      text.remove_suffix(1);
    }
    if (text.empty()) return u"a / alone names no entry";

    std::vector<std::u16string_view> parts;
    for (std::size_t start = 0, at = 0;; ++at) {
      // An escaped '/' does not split, but ParseComponent then refuses it as part of a name.
      if (at == text.size() || (text[at] == u'/' && !IsEscaped(text, at))) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
        if (at == text.size()) break;
      }
    }
    // A leading '/' leaves the first part empty and anchors the pattern; so does any '/' between
    // two names, as in "doc/api".
    if (parts.front().empty()) {
      Anchored = true;
      parts.erase(parts.begin());
    }
    if (parts.size() > 1) Anchored = true;
    for (const std::u16string_view part : parts) {
      if (part.empty()) return u"two / in a row leave a component empty";
      if (part == u"." || part == u"..") return u"no entry is called . or ..";
      if (part == u"**") {
        if (Segments.empty() || Segments.back().Type != Segment::Kind::AnyDepth) {
          Segments.push_back(Segment::Of(Segment::Kind::AnyDepth));
        }
        continue;
      }
      std::u16string reason = ParseComponent(part);
      if (!reason.empty()) return reason;
    }
    Simplify();
    return {};
  }

  std::vector<Segment> Segments;
  bool Negated = false;
  bool DirectoryOnly = false;
  bool Anchored = false;

 private:
  // "**" alone is any name; "**/name" is name at any depth.
  void Simplify() {
    if (!Anchored && Segments.size() == 1 && Segments[0].Type == Segment::Kind::AnyDepth) {
      Segments[0].Type = Segment::Kind::AnyName;
    }
    if (Anchored && Segments.size() == 2 && Segments[0].Type == Segment::Kind::AnyDepth) {
      Segments.erase(Segments.begin());
      Anchored = false;
    }
  }

  std::u16string ParseComponent(std::u16string_view part) {
    std::vector<Token> tokens;
    std::u16string literal;
    // A run of plain or escaped characters becomes one Text token, folded whole when case is
    // ignored.
    const auto flush = [&] {
      if (literal.empty()) return;
      Token token;
      if (caseSensitive_) {
        token.Text = std::move(literal);
      } else {
        QORFoldCase(literal, &token.Text);
      }
      literal.clear();
      tokens.push_back(std::move(token));
    };
    for (std::size_t at = 0; at < part.size();) {
      const char16_t unit = part[at];
      // A backslash takes the whole next code point literally, a surrogate pair included.
      if (unit == u'\\') {
        if (at + 1 == part.size()) return u"a \\ at the end escapes nothing";
        if (part[at + 1] == u'/') return u"no name holds a /";
        const std::size_t length = CodePointLength(part, at + 1);
        literal.append(part.substr(at + 1, length));
        at += 1 + length;
      } else if (unit == u'*') {
        flush();
        // Adjacent '*' in a component, as in "a**b", make one Any, so GlobMatches meets one star
        // per run.
        if (tokens.empty() || tokens.back().Type != Token::Kind::Any) {
          tokens.push_back(Token::Of(Token::Kind::Any));
        }
        ++at;
      } else if (unit == u'?') {
        flush();
        tokens.push_back(Token::Of(Token::Kind::One));
        ++at;
      } else if (unit == u'[') {
        flush();
        Token token = Token::Of(Token::Kind::Class);
        std::u16string reason = ParseClass(part, &at, &token.Members);
        if (!reason.empty()) return reason;
        tokens.push_back(std::move(token));
      } else {
        literal.push_back(unit);
        ++at;
      }
    }
    flush();
    Segments.push_back(Classify(std::move(tokens)));
    return {};
  }

  // Picks the cheapest Segment kind: "*.tmp" is a Suffix, "log*" a Prefix, while "a*b" or anything
  // with '?' or a bracket stays a Glob.
  static Segment Classify(std::vector<Token> tokens) {
    using Kind = Token::Kind;
    const auto is = [&](std::size_t at, Kind kind) { return tokens[at].Type == kind; };
    if (tokens.size() == 1 && is(0, Kind::Text)) {
      return Segment::Of(Segment::Kind::Literal, std::move(tokens[0].Text));
    }
    if (tokens.size() == 1 && is(0, Kind::Any)) return Segment::Of(Segment::Kind::AnyName);
    if (tokens.size() == 2 && is(0, Kind::Any) && is(1, Kind::Text)) {
      return Segment::Of(Segment::Kind::Suffix, std::move(tokens[1].Text));
    }
    if (tokens.size() == 2 && is(0, Kind::Text) && is(1, Kind::Any)) {
      return Segment::Of(Segment::Kind::Prefix, std::move(tokens[0].Text));
    }
    return Segment::Of(Segment::Kind::Glob, {}, std::move(tokens));
  }

  // One member character of a bracket, a '\' escaping it; false at the end.
  static bool ClassCharacter(std::u16string_view part, std::size_t* at, char32_t* c) {
    // So "[\]]" lists ']' and "[\-]" lists '-'.
    if (*at < part.size() && part[*at] == u'\\') ++*at;
    if (*at >= part.size()) return false;
    std::size_t length = 0;
    *c = CodePointAt(part, *at, &length);
    *at += length;
    return true;
  }

  // The bracket expression that begins at part[*at], which is '['.
  std::u16string ParseClass(std::u16string_view part, std::size_t* at, CharClass* members) const {
    std::size_t i = *at + 1;
    // A '!' or '^' right after '[' negates the class.
    if (i < part.size() && (part[i] == u'!' || part[i] == u'^')) {
      members->Negated = true;
      ++i;
    }
    for (bool first = true;; first = false) {
      if (i >= part.size()) return u"the [ is not closed";
      // A ']' first in the class is a member, so "[]a]" lists ']' and 'a'; after that a ']' closes
      // it.
      if (part[i] == u']' && !first) {
        ++i;
        break;
      }
      if (part.substr(i).starts_with(u"[:")) {
        // Without a closing ":]" the '[' is read below as an ordinary member.
        const std::size_t end = part.find(u":]", i + 2);
        if (end != std::u16string_view::npos) {
          const std::u16string_view name = part.substr(i + 2, end - i - 2);
          const auto named = std::find_if(kNamedClasses.begin(), kNamedClasses.end(),
                                          [&](const NamedClass& c) { return c.Name == name; });
          if (named == kNamedClasses.end()) {
            return u"there is no character class [:" + std::u16string(name) + u":]";
          }
          members->Intervals.insert(members->Intervals.end(), named->Members);
          i = end + 2;
          continue;
        }
      }
      char32_t low = 0;
      if (!ClassCharacter(part, &i, &low)) return u"the [ is not closed";
      char32_t high = low;
      // A '-' before ']' is a member, not a range: "[a-]" lists 'a' and '-'.
      if (i + 1 < part.size() && part[i] == u'-' && part[i + 1] != u']') {
        ++i;
        if (!ClassCharacter(part, &i, &high)) return u"the [ is not closed";
        if (high < low) return u"a range in [ ] runs backwards";
      }
      members->Intervals.push_back({low, high});
    }
    // Folding comes after merging, so with case ignored the members are the folded forms a folded
    // name is looked up by.
    members->Normalise();
    if (!caseSensitive_) members->Fold();
    *at = i;
    return {};
  }

  const bool caseSensitive_;
};

}  // namespace

std::u16string QORExclusionError::Message() const {
  return u"Exclusion pattern refused, " + Reason + u" - " + Pattern;
}

QORExclusions::QORExclusions() = default;
QORExclusions::~QORExclusions() = default;
QORExclusions::QORExclusions(QORExclusions&&) noexcept = default;
QORExclusions& QORExclusions::operator=(QORExclusions&&) noexcept = default;

// Resets the object first, so a refused list leaves it excluding nothing; the members are filled
// only once every pattern has parsed.
bool QORExclusions::Compile(std::vector<std::u16string> patterns, bool caseSensitive,
                            QORExclusionError* error) {
  *this = QORExclusions();
  caseSensitive_ = caseSensitive;
  // negated_ is kept by list position, since both compiled lists refer to it through Index.
  std::vector<bool> negated;
  std::vector<Pattern> anyDepth;
  std::vector<Pattern> anchored;
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    PatternParser parser(caseSensitive);
    std::u16string reason = parser.Parse(patterns[index]);
    if (!reason.empty()) {
      *error = {.Pattern = patterns[index], .Reason = std::move(reason)};
      return false;
    }
    negated.push_back(parser.Negated);
    Pattern pattern{.Segments = std::move(parser.Segments),
                    .Index = static_cast<std::uint32_t>(index),
                    .DirectoryOnly = parser.DirectoryOnly};
    (parser.Anchored ? anchored : anyDepth).push_back(std::move(pattern));
  }
  patterns_ = std::move(patterns);
  negated_ = std::move(negated);
  anyDepth_ = std::move(anyDepth);
  anchored_ = std::move(anchored);
  return true;
}

// With case ignored the view points into this thread's buffer and is valid only until the next
// call here on the same thread; Excludes and Enter each fold once and are done with it before
// returning.
std::u16string_view QORExclusions::Folded(std::u16string_view name) const {
  if (caseSensitive_) return name;
  thread_local std::u16string folded;
  QORFoldCase(name, &folded);
  return folded;
}

bool QORExclusions::Matches(const Segment& segment, std::u16string_view name) const {
  switch (segment.Type) {
    // Names arrive already folded, so plain code-unit comparison serves either case setting.
    case Segment::Kind::Literal:
      return name == segment.Text;
    case Segment::Kind::Prefix:
      return name.starts_with(segment.Text);
    case Segment::Kind::Suffix: {
      if (!name.ends_with(segment.Text)) return false;
      // Never the second half of a character that the suffix does not hold.
      const std::size_t start = name.size() - segment.Text.size();
      return start == 0 || !IsLeadSurrogate(name[start - 1]) || !IsTrailSurrogate(name[start]);
    }
    case Segment::Kind::AnyName:
    case Segment::Kind::AnyDepth:
      return true;
    case Segment::Kind::Glob:
      return GlobMatches(segment.Tokens, name);
  }
  return false;
}

void QORExclusions::AddState(std::uint32_t pattern, std::uint32_t segment,
                             Directory* directory) const {
  // States may repeat here; Enter sorts them and drops duplicates.
  directory->states_.push_back({pattern, segment});
  const std::vector<Segment>& segments = anchored_[pattern].Segments;
  // "**" before another component may also match no component at all.
  if (segments[segment].Type == Segment::Kind::AnyDepth && segment + 1 < segments.size()) {
    AddState(pattern, segment + 1, directory);
  }
}

// Every anchored pattern starts at its first segment; a leading "**" also starts the segment after
// it.
QORExclusions::Directory QORExclusions::Root() const {
  Directory root;
  for (std::uint32_t pattern = 0; pattern < anchored_.size(); ++pattern) {
    AddState(pattern, 0, &root);
  }
  return root;
}

bool QORExclusions::Excludes(const Directory& directory, std::u16string_view name,
                             bool isDirectory) const {
  if (Empty()) return false;
  name = Folded(name);
  std::int64_t decisive = -1;  // the last pattern that matches
  for (const Directory::State& state : directory.states_) {
    const Pattern& pattern = anchored_[state.Pattern];
    // A pattern no later than the current decision cannot change it, and a directory-only pattern
    // never matches a file.
    if (pattern.Index <= decisive || (pattern.DirectoryOnly && !isDirectory)) continue;
    // Only a state at its pattern's last segment can name this entry; earlier segments wait for
    // Enter.
    if (state.Segment + 1 != pattern.Segments.size()) continue;
    if (Matches(pattern.Segments[state.Segment], name)) decisive = pattern.Index;
  }
  // anyDepth_ is in pattern order, so from the back the first match is the latest, and the scan
  // ends once patterns are no later than the anchored decision.
  for (auto pattern = anyDepth_.rbegin(); pattern != anyDepth_.rend(); ++pattern) {
    if (pattern->Index <= decisive) break;
    if (pattern->DirectoryOnly && !isDirectory) continue;
    if (Matches(pattern->Segments.front(), name)) {
      decisive = pattern->Index;
      break;
    }
  }
  // The last matching pattern decides; if it is negated the entry stays in.
  return decisive >= 0 && !negated_[static_cast<std::size_t>(decisive)];
}

QORExclusions::Directory QORExclusions::Enter(const Directory& directory,
                                              std::u16string_view name) const {
  Directory inside;
  // With no anchored states there is nothing to advance, and the name need not be folded.
  if (directory.states_.empty()) return inside;
  name = Folded(name);
  for (const Directory::State& state : directory.states_) {
    const std::vector<Segment>& segments = anchored_[state.Pattern].Segments;
    const Segment& segment = segments[state.Segment];
    // A "**" stays and also lets its following segment match next, so it can take this component
    // and any number more.
    if (segment.Type == Segment::Kind::AnyDepth) {
      AddState(state.Pattern, state.Segment, &inside);
    } else if (state.Segment + 1 < segments.size() && Matches(segment, name)) {
      AddState(state.Pattern, state.Segment + 1, &inside);
    }
  }
  // Sorting and dropping duplicates keeps states from multiplying under repeated "**" paths and
  // lets operator== compare directories as sets.
  std::sort(inside.states_.begin(), inside.states_.end());
  inside.states_.erase(std::unique(inside.states_.begin(), inside.states_.end()),
                       inside.states_.end());
  return inside;
}

// Walks the components as the scan would: each ancestor is checked as a directory and, once
// excluded, makes the answer true. With "build/" and "!build/keep", "build/keep" is true at
// "build".
bool QORExclusions::ExcludesPath(std::u16string_view relativeName, bool isDirectory) const {
  if (Empty() || relativeName.empty()) return false;
  Directory directory = Root();
  for (;;) {
    const std::size_t separator = relativeName.find(kQORPathSeparator);
    if (separator == std::u16string_view::npos) {
      return Excludes(directory, relativeName, isDirectory);
    }
    const std::u16string_view name = relativeName.substr(0, separator);
    if (Excludes(directory, name, true)) return true;
    directory = Enter(directory, name);
    relativeName.remove_prefix(separator + 1);
  }
}

namespace {

bool IsBlank(std::u16string_view line) {
  return line.find_first_not_of(u" \t") == std::u16string_view::npos;
}

void KeepPattern(std::u16string_view item, std::vector<std::u16string>* patterns) {
  // '#' starts a comment only as the very first unit, so "\#a" is kept and read as the name "#a".
  if (!IsBlank(item) && item.front() != u'#') patterns->emplace_back(item);
}

}  // namespace

std::vector<std::u16string> QORSplitExclusionFile(std::u16string_view text) {
  if (text.starts_with(u'\uFEFF')) text.remove_prefix(1);
  std::vector<std::u16string> patterns;
  while (!text.empty()) {
    // A last line without '\n' runs to the end; the min keeps remove_prefix within the text.
    const std::size_t end = std::min(text.find(u'\n'), text.size());
    std::u16string_view line = text.substr(0, end);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    KeepPattern(line, &patterns);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return patterns;
}

std::vector<std::u16string> QORSplitExclusionBox(std::u16string_view text) {
  std::vector<std::u16string> patterns;
  std::u16string item;
  const auto endItem = [&] {
    // Only leading blanks are cut here; trailing spaces are left to Parse, which drops those not
    // escaped.
    const std::size_t start = item.find_first_not_of(u" \t");
    if (start != std::u16string::npos)
      KeepPattern(std::u16string_view(item).substr(start), &patterns);
    item.clear();
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    // A backslash keeps the next unit with it, so "\;" reaches Parse as an escaped ';' instead of
    // ending the item; before a line end the backslash is kept alone and the line still ends the
    // item.
    if (unit == u'\\' && at + 1 < text.size() && text[at + 1] != u'\n' && text[at + 1] != u'\r') {
      item.append(text.substr(at, 2));
      ++at;
    } else if (unit == u';' || unit == u'\n') {
      endItem();
    } else if (unit != u'\r') {
      item.push_back(unit);
    }
  }
  endItem();
  return patterns;
}

std::u16string QORKeptPatternsText(const std::vector<std::u16string>& patterns) {
  std::u16string text;
  for (std::size_t index = 0; index < patterns.size(); ++index) {
    // Joined by '\n' with none at the end; an empty list gives empty text.
    if (index > 0) text.push_back(u'\n');
    text.append(patterns[index]);
  }
  return text;
}

std::vector<std::u16string> QORPatternsFromKeptText(std::u16string_view text) {
  std::vector<std::u16string> patterns;
  // Empty text gives no patterns; otherwise each '\n' separates two patterns, the last running to
  // the end.
  if (text.empty()) return patterns;
  for (;;) {
    const std::size_t end = text.find(u'\n');
    patterns.emplace_back(text.substr(0, end));
    if (end == std::u16string_view::npos) return patterns;
    text.remove_prefix(end + 1);
  }
}
