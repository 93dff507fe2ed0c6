// Exclusion patterns: what each form leaves out, what it keeps, and the
// patterns that are refused.
#include "engine/exclusions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fs/path.h"
#include "platform/name_conversion.h"

namespace {

// A relative name written with '/', given to the matcher with the platform's separator.
std::u16string Relative(std::u16string_view slashed) {
  // Copies the view so that each '/' can be replaced in place; where kQORPathSeparator is itself
  // '/', the name comes back unchanged.
  std::u16string name(slashed);
  for (char16_t& unit : name) {
    if (unit == u'/') unit = kQORPathSeparator;
  }
  return name;
}

// Compiles the list with case counting by default, and records the refusal's reason as a failure,
// so every table case below must hold only accepted patterns. On a refusal the returned list is
// whatever Compile left, which the refusal test shows to be empty.
QORExclusions Compiled(std::vector<std::u16string> patterns, bool caseSensitive = true) {
  QORExclusions exclusions;
  QORExclusionError error;
  EXPECT_TRUE(exclusions.Compile(std::move(patterns), caseSensitive, &error))
      << QORToNativeName(error.Reason);
  return exclusions;
}

// Whether a probe reaches the matcher as a directory; directory-only patterns, those with a
// trailing slash, take only Dir probes.
enum Kind { File, Dir };

// One relative name written with '/', how it is given to the matcher, and the verdict expected for
// it.
struct Probe {
  std::u16string_view Path;
  Kind Type;
  bool Excluded;
};

// One pattern list under one case rule, with the probes that must come out as stated; What names
// the case in failure messages.
struct MatchCase {
  const char* What;
  std::vector<std::u16string> Patterns;
  bool CaseSensitive;
  std::vector<Probe> Probes;

  // Lets gtest print a parameter by its description instead of dumping the struct's bytes.
  friend void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.What; }
};

class ExclusionMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(ExclusionMatch, LeavesOutExactlyWhatThePatternsSay) {
  const MatchCase& c = GetParam();
  const QORExclusions exclusions = Compiled(c.Patterns, c.CaseSensitive);
  // Probes are independent: each one is a fresh whole-path query, with no directory state carried
  // between them.
  for (const Probe& probe : c.Probes) {
#ifdef _WIN32
    // On _WIN32 a backslash in a probe, such as the "c\\" of the trailing-space case, would be
    // read as a separator, so that probe is skipped there.
    if (probe.Path.find(u'\\') != std::u16string_view::npos) continue;  // a separator there
#endif
    // Each probe goes through ExcludesPath, which takes the whole relative name at once; the
    // step-by-step Root and Enter walk is tested separately below.
    EXPECT_EQ(exclusions.ExcludesPath(Relative(probe.Path), probe.Type == Dir), probe.Excluded)
        << c.What << ": " << QORToNativeName(probe.Path)
        << (probe.Type == Dir ? " (directory)" : " (file)");
  }
}

// Names for the case-rule argument, so each table row reads as a rule and not as a bare bool.
constexpr bool kCase = true;
constexpr bool kNoCase = false;

INSTANTIATE_TEST_SUITE_P(
    Patterns, ExclusionMatch,
    testing::Values(
        MatchCase{"a name pattern matches at every depth, on the whole name",
                  {u"*.tmp"},
                  kCase,
                  {{u"a.tmp", File, true},
                   {u"d/e/a.tmp", File, true},
                   {u"d/a.tmp", Dir, true},
                   {u".tmp", File, true},
                   {u"a.tmp.txt", File, false},
                   {u"a.TMP", File, false},
                   {u"d", Dir, false}}},
        MatchCase{"a trailing slash: directories only, and all below them",
                  {u"cache/"},
                  kCase,
                  {{u"cache", Dir, true},
                   {u"cache", File, false},
                   {u"x/cache", Dir, true},
                   {u"x/cache/f", File, true},
                   {u"cached", Dir, false}}},
        MatchCase{"a leading slash anchors at the root",
                  {u"/build"},
                  kCase,
                  {{u"build", Dir, true},
                   {u"build", File, true},
                   {u"build/x", File, true},
                   {u"src/build", Dir, false}}},
        MatchCase{"a slash inside anchors too",
                  {u"doc/api"},
                  kCase,
                  {{u"doc/api", Dir, true}, {u"x/doc/api", Dir, false}, {u"doc", Dir, false}}},
        MatchCase{"a leading **/ matches at every depth",
                  {u"**/logs", u"**/out/x"},
                  kCase,
                  {{u"logs", Dir, true},
                   {u"a/b/logs", File, true},
                   {u"out/x", File, true},
                   {u"a/out/x", File, true},
                   {u"a/out/y", File, false},
                   {u"a/x", File, false}}},
        MatchCase{"a /**/ stands for any number of directories, none included",
                  {u"a/**/b"},
                  kCase,
                  {{u"a/b", File, true},
                   {u"a/x/b", File, true},
                   {u"a/x/y/b", Dir, true},
                   {u"a/b/c", File, true},
                   {u"x/a/b", File, false},
                   {u"a/bb", File, false},
                   {u"a", Dir, false}}},
        MatchCase{"a trailing /** is everything inside, not the directory itself",
                  {u"logs/**", u"!logs/keep.txt", u"!logs/sub/"},
                  kCase,
                  {{u"logs", Dir, false},
                   {u"logs/a", File, true},
                   {u"logs/d", Dir, true},
                   {u"logs/keep.txt", File, false},
                   {u"logs/sub", Dir, false},
                   {u"logs/sub/x", File, true},
                   {u"x/logs/a", File, false}}},
        MatchCase{"the last pattern that matches decides",
                  {u"*.tmp", u"!keep.tmp", u"!/top/*.tmp", u"top/no.tmp"},
                  kCase,
                  {{u"a.tmp", File, true},
                   {u"keep.tmp", File, false},
                   {u"d/keep.tmp", File, false},
                   {u"top/a.tmp", File, false},
                   {u"top/no.tmp", File, true},
                   {u"d/a.tmp", File, true}}},
        MatchCase{"a taken-back pattern before the exclusion loses",
                  {u"!keep.tmp", u"*.tmp"},
                  kCase,
                  {{u"keep.tmp", File, true}}},
        MatchCase{"nothing below an excluded directory can be taken back",
                  {u"build/", u"!build/keep", u"!keep2"},
                  kCase,
                  {{u"build/keep", File, true}, {u"build/keep2", File, true}}},
        MatchCase{"? is one character, a pair of surrogates too",
                  {u"?.txt"},
                  kCase,
                  {{u"a.txt", File, true},
                   {u"\u00E9.txt", File, true},
                   {u"\U0001F600.txt", File, true},
                   {u"ab.txt", File, false},
                   {u".txt", File, false}}},
        MatchCase{"brackets: sets, ranges, negation, a ] first, named classes",
                  {u"[abc].c", u"[a-c]x", u"[!a]y", u"[^a]z", u"[]]", u"[[:digit:]]*.log"},
                  kCase,
                  {{u"b.c", File, true},
                   {u"d.c", File, false},
                   {u"bx", File, true},
                   {u"dx", File, false},
                   {u"by", File, true},
                   {u"ay", File, false},
                   {u"bz", File, true},
                   {u"az", File, false},
                   {u"]", File, true},
                   {u"7days.log", File, true},
                   {u"days.log", File, false}}},
        MatchCase{"escapes and where # and ! stand for themselves",
                  {u"\\!important", u"\\#x", u"#y", u"\\*", u"a\\?", u"q\\[1]"},
                  kCase,
                  {{u"!important", File, true},
                   {u"#x", File, true},
                   {u"#y", File, true},
                   {u"*", File, true},
                   {u"star", File, false},
                   {u"a?", File, true},
                   {u"ab", File, false},
                   {u"q[1]", File, true}}},
        MatchCase{"trailing spaces go unless escaped",
                  {u"a  ", u"b\\ ", u"c\\\\  "},
                  kCase,
                  {{u"a", File, true},
                   {u"a ", File, false},
                   {u"b ", File, true},
                   {u"b", File, false},
                   {u"c\\", File, true}}},
        MatchCase{"stars: any run of one name, never across directories",
                  {u"a*b", u"*x*y*z", u"pre*", u"/s/*"},
                  kCase,
                  {{u"ab", File, true},
                   {u"a-long-b", File, true},
                   {u"a-b-c", File, false},
                   {u"_x_y_z", File, true},
                   {u"xyzy", File, false},
                   {u"prefix", File, true},
                   {u"xpre", File, false},
                   {u"s/one", File, true},
                   {u"s/one/two", File, true},
                   {u"t/s/one", File, false}}},
        MatchCase{"* and ** alone take every entry",
                  {u"**"},
                  kCase,
                  {{u"a", File, true}, {u".hidden", Dir, true}}},
        MatchCase{"an anchored directory-only pattern",
                  {u"/a/b/", u"c/**/"},
                  kCase,
                  {{u"a/b", Dir, true},
                   {u"a/b", File, false},
                   {u"c/x", Dir, true},
                   {u"c/x", File, false},
                   {u"c/x/y/z", Dir, true}}},
        MatchCase{"names that are not UTF-8 (lone surrogates) are names like any",
                  {u"*.tmp", u"?x", u"caf\xDCE9"},
                  kCase,
                  {{u"\xDC80.tmp", File, true},
                   {u"\xDC80x", File, true},
                   {u"caf\xDCE9", File, true},
                   {u"caf\u00E9", File, false}}},
        MatchCase{"ignoring case ignores case",
                  {u"README", u"*.JPG", u"[A-C]x", u"k", u"\u00C9t\u00E9", u"[[:upper:]]1"},
                  kNoCase,
                  {{u"readme", File, true},
                   {u"ReadMe", Dir, true},
                   {u"photo.jpg", File, true},
                   {u"bx", File, true},
                   {u"\u212A", File, true},  // KELVIN SIGN folds to k
                   {u"\u00E9T\u00C9", File, true},
                   {u"a1", File, true}}},
        MatchCase{"ignoring case ignores nothing else",
                  {u"ss", u"a", u"x2", u"e"},
                  kNoCase,
                  {{u"\u00DF", File, false},
                   {u"\uFF41", File, false},
                   {u"x\u00B2", File, false},
                   {u"\u00E9", File, false},
                   {u"A", File, true}}},
        MatchCase{"with case, case tells names apart",
                  {u"README", u"[A-C]x"},
                  kCase,
                  {{u"readme", File, false}, {u"README", File, true}, {u"bx", File, false}}}));

// Pattern is the refused text; Reason is a fragment that must occur somewhere in the error's
// reason, so the wording around it may change.
struct RefusedCase {
  std::u16string Pattern;
  std::u16string_view Reason;

  // Quotes the pattern so that the empty and all-space cases can be told apart in test output.
  friend void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << '"' << QORToNativeName(c.Pattern) << '"';
  }
};

class ExclusionRefusal : public testing::TestWithParam<RefusedCase> {};

// A refused pattern is named in the message, and no part of the list is kept.
TEST_P(ExclusionRefusal, NamesThePatternAndKeepsNothing) {
  const RefusedCase& c = GetParam();
  QORExclusions exclusions;
  QORExclusionError error;
  // The bad pattern sits between two valid ones, so the checks below also cover a pattern that was
  // already compiled before the refusal.
  EXPECT_FALSE(exclusions.Compile({u"*.tmp", c.Pattern, u"*.bak"}, kCase, &error));
  // The error must carry the refused text exactly as given, not a trimmed or unescaped form of it.
  EXPECT_EQ(error.Pattern, c.Pattern);
  EXPECT_NE(error.Reason.find(c.Reason), std::u16string::npos) << QORToNativeName(error.Reason);
  const std::u16string message = error.Message();
  // The message ends with " - " and the pattern, so a user can see which line was refused.
  EXPECT_TRUE(message.ends_with(u" - " + c.Pattern));
  // Although *.tmp on its own is valid, a.tmp is not excluded: one refusal discards the whole
  // list.
  EXPECT_TRUE(exclusions.Empty());
  EXPECT_FALSE(exclusions.ExcludesPath(u"a.tmp", false));
}

// The refusals cover unclosed brackets, a negation or padding with nothing after it, empty
// patterns, a trailing backslash, a lone slash, doubled slashes, . and .. parts, reversed ranges,
// unknown named classes, line breaks and an escaped slash.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExclusionRefusal,
    testing::Values(RefusedCase{u"[abc", u"not closed"}, RefusedCase{u"x[!", u"not closed"},
                    RefusedCase{u"[a-\\", u"not closed"}, RefusedCase{u"!", u"nothing follows"},
                    RefusedCase{u"!  ", u"nothing follows"}, RefusedCase{u"", u"empty"},
                    RefusedCase{u"   ", u"empty"}, RefusedCase{u"abc\\", u"escapes nothing"},
                    RefusedCase{u"/", u"alone"}, RefusedCase{u"!/", u"alone"},
                    RefusedCase{u"a//b", u"in a row"}, RefusedCase{u"a/./b", u". or .."},
                    RefusedCase{u"../a", u". or .."}, RefusedCase{u"[z-a]", u"backwards"},
                    RefusedCase{u"[[:letter:]]", u"[:letter:]"},
                    RefusedCase{u"a\nb", u"line break"}, RefusedCase{u"a\\/b", u"holds a /"}));

using Patterns = std::vector<std::u16string>;

TEST(ExclusionLists, AFileGivesOnePatternPerLineWithoutCommentsOrBlankLines) {
  // The byte order mark, the CRLF endings, the '#' comment and the blank or whitespace-only lines
  // are dropped. Spaces at either end of a pattern line stay, an escaped # keeps its backslash,
  // and a last line without a line break still counts.
  EXPECT_EQ(QORSplitExclusionFile(u"\uFEFF# build output\r\n*.o\r\n\r\n   \n\t\n"
                                  u"\\#kept\n  lead\ntrail  \nlast"),
            (Patterns{u"*.o", u"\\#kept", u"  lead", u"trail  ", u"last"}));
  // Empty text gives an empty list, not one empty pattern, which Compile would refuse.
  EXPECT_EQ(QORSplitExclusionFile(u""), Patterns{});
}

// The box is typed by hand: "*.tmp; *.bak" means two patterns without spaces.
TEST(ExclusionLists, TheBoxSplitsAtLinesAndSemicolons) {
  const Patterns patterns =
      QORSplitExclusionBox(u"*.tmp; *.bak\r\ncache/;;a\\;b\n # note\n\n x\\ ");
  EXPECT_EQ(patterns, (Patterns{u"*.tmp", u"*.bak", u"cache/", u"a\\;b", u"x\\ "}));
  const QORExclusions exclusions = Compiled(patterns);
  EXPECT_TRUE(exclusions.ExcludesPath(u"a;b", false));
  EXPECT_TRUE(exclusions.ExcludesPath(u"x ", false));
  EXPECT_FALSE(exclusions.ExcludesPath(u"a", false));
}

// A compare result keeps its patterns as a text; read back, they are the same
// list, whatever their leading '#', spaces or escapes.
TEST(ExclusionLists, TheKeptTextGivesTheSameListBack) {
  // Each pattern would be changed or dropped by a plain line split that reads '#' as a comment or
  // trims spaces, so the kept text has to carry them exactly.
  const Patterns patterns{u"#literal", u" lead", u"trail  ", u"a\\;b", u"!keep", u"/x/**/y/"};
  const QORExclusions exclusions = Compiled(patterns);
  const std::u16string kept = QORKeptPatternsText(exclusions.Patterns());
  EXPECT_EQ(QORPatternsFromKeptText(kept), patterns);
  // An empty list round-trips to an empty list, not to one empty pattern.
  EXPECT_EQ(QORPatternsFromKeptText(QORKeptPatternsText({})), Patterns{});
  const QORExclusions again = Compiled(QORPatternsFromKeptText(kept));
  // Besides equal text, the recompiled list must give the same verdicts; "trail" is probed without
  // its spaces.
  for (const std::u16string_view name : {u"#literal", u" lead", u"trail", u"x/y", u"keep"}) {
    EXPECT_EQ(again.ExcludesPath(name, true), exclusions.ExcludesPath(name, true));
  }
  // A '#' that reaches Compile is part of a literal name, as in the "#y" table case; only the
  // splitters treat it as a comment.
  EXPECT_TRUE(again.ExcludesPath(u"#literal", false));
}

// The walk a scan makes: a directory's place is worked out once, each entry in
// it is tested against it, and a list without anchored patterns carries nothing.
TEST(ExclusionWalk, ADirectoryIsEnteredOnceForAllItsEntries) {
  const QORExclusions exclusions = Compiled({u"*.o", u"/src/**/gen/", u"!keep.o"});
  const QORExclusions::Directory root = exclusions.Root();
  const QORExclusions::Directory src = exclusions.Enter(root, u"src");
  // deep stands for src/a/b; the ** lets gen match two levels below src.
  const QORExclusions::Directory deep = exclusions.Enter(exclusions.Enter(src, u"a"), u"b");
  EXPECT_TRUE(exclusions.Excludes(deep, u"gen", true));
  // As a file, gen is not excluded, because the trailing slash makes the pattern directory-only.
  EXPECT_FALSE(exclusions.Excludes(deep, u"gen", false));
  EXPECT_TRUE(exclusions.Excludes(deep, u"x.o", false));
  // !keep.o comes after *.o, so it takes the entry back.
  EXPECT_FALSE(exclusions.Excludes(deep, u"keep.o", false));
  // lib lies outside src, so the anchored pattern cannot reach anything in it.
  EXPECT_FALSE(exclusions.Excludes(exclusions.Enter(root, u"lib"), u"gen", true));
  // A directory where no anchored pattern can still match gives the default Directory, so a scan
  // keeps nothing for it.
  EXPECT_EQ(exclusions.Enter(root, u"lib"), QORExclusions::Directory());

  const QORExclusions byName = Compiled({u"*.o", u"cache/"});
  // A list with only unanchored patterns carries no state, even at the root.
  EXPECT_EQ(byName.Root(), QORExclusions::Directory());
  // A list that was never compiled excludes nothing.
  EXPECT_FALSE(QORExclusions().ExcludesPath(u"anything", true));
}

// The master and the mirror are scanned side by side: one list serves both
// threads at once.
TEST(ExclusionWalk, TwoScansShareOneList) {
  // Without case, *.TMP matches "x.tmp", !Keep.tmp takes back "keep.tmp", and /Build/ excludes
  // everything under "build".
  const QORExclusions exclusions = Compiled({u"*.TMP", u"/Build/", u"!Keep.tmp"}, kNoCase);
  // Atomic because both threads count into it at once.
  std::atomic<int> wrong{0};
  const auto scan = [&] {
    for (int k = 0; k < 2000; ++k) {
      // Even k gives "x.tmp", which must be excluded; odd k gives "keep.tmp", which must be kept.
      const std::u16string name = (k % 2 == 0 ? u"x" : u"keep") + std::u16string(u".tmp");
      if (exclusions.ExcludesPath(name, false) != (k % 2 == 0)) ++wrong;
      if (!exclusions.ExcludesPath(Relative(u"build/y"), false)) ++wrong;
    }
  };
  // Both threads query the same const list at the same time; the tally is read only after both
  // have joined.
  std::thread master(scan);
  std::thread mirror(scan);
  master.join();
  mirror.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
