// The command line: its options, the automatic log's name, and what an
// unattended start does to the window before the run.
#include "window/command_line.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "platform/volume.h"
#include "settings/settings_file.h"
#include "window/dos_time_rule.h"
#include "window/qstring_conversion.h"
#include "window/tests/window_test_support.h"
#include "window/tests/zb_mirror_test_access.h"

namespace {

using qor_test::TempDir;

// What a command line should give; the default is two directories and nothing else.
struct Expected {
  // A command line with two directories and no options starts an unattended full mirror.
  std::int32_t Mode = kQORUnattendedFull;
  bool AutoLog = true;
  // An empty optional means the option did not appear on the line.
  std::optional<std::int32_t> CompareType;
  std::optional<bool> Root, Case, Dos;
  bool Empty = false;
  std::vector<std::u16string> NotUnderstood;

  // Each builder returns a changed copy, so kPlain itself never changes and calls can chain, as in
  // kPlain.NoLog().Refusing(...).
  Expected Append() const {
    return With([](Expected& e) { e.Mode = kQORUnattendedAppend; });
  }
  Expected NoLog() const {
    return With([](Expected& e) { e.AutoLog = false; });
  }
  Expected Type(int type) const {
    return With([=](Expected& e) { e.CompareType = type; });
  }
  Expected RootIs(bool on) const {
    return With([=](Expected& e) { e.Root = on; });
  }
  Expected CaseIs(bool on) const {
    return With([=](Expected& e) { e.Case = on; });
  }
  Expected DosIs(bool on) const {
    return With([=](Expected& e) { e.Dos = on; });
  }
  Expected EmptyIs(bool on) const {
    return With([=](Expected& e) { e.Empty = on; });
  }
  // Capturing by reference is enough here because With calls the lambda before this function
  // returns.
  Expected Refusing(std::vector<std::u16string> parameters) const {
    return With([&](Expected& e) { e.NotUnderstood = parameters; });
  }

 private:
  template <class Change>
  Expected With(Change change) const {
    // Copies the object, applies the change to the copy, and returns it.
    Expected copy = *this;
    change(copy);
    return copy;
  }
};
// The baseline from which every expected case below is derived.
const Expected kPlain;

TEST(CommandLine, FewerThanTwoParametersStartTheWindowAsUsual) {
  // Zero parameters and a single parameter must both give an interactive start with no options
  // set.
  for (const std::vector<std::u16string>& parameters :
       {std::vector<std::u16string>{}, std::vector<std::u16string>{u"/only/one"}}) {
    const QORCommandLine line = QORReadCommandLine(parameters);
    EXPECT_EQ(line.CommandLineMode, kQORInteractive);
    EXPECT_FALSE(line.AutoLog);
    EXPECT_TRUE(line.MasterDir.empty());
    // None of the optional options may be set.
    EXPECT_FALSE(line.CompareType || line.DoNotModifyRoot || line.CaseSensitive || line.DosTime);
  }
}

// A parameter that is no option of the table, or an option with a value
// outside it, is kept as not understood: the program refuses to run then.
TEST(CommandLine, OptionsAreComparedUpperCasedAndTheLastValueWins) {
  // /MODE takes 0 to 3, with an optional plus sign. A value of 4, a negative value, a word, an
  // empty value or a number too large for int is refused. Spaces around or after "=", a missing
  // slash, a dash prefix and unknown names are refused too. A later /EMPTY=FALSE undoes an earlier
  // /EMPTY=TRUE, leaving kPlain.
  const struct {
    std::vector<std::u16string> Options;
    Expected Result;
  } kCases[] = {
      {{}, kPlain},
      {{u"/APPEND"}, kPlain.Append()},
      {{u"/append"}, kPlain.Append()},
      {{u"/APPEND=TRUE"}, kPlain.Refusing({u"/APPEND=TRUE"})},  // /APPEND takes no value
      {{u"/MODE=2"}, kPlain.Type(2)},
      {{u"/mode=0"}, kPlain.Type(0)},
      {{u"/MODE=+3"}, kPlain.Type(3)},
      {{u"/MODE=4"}, kPlain.Refusing({u"/MODE=4"})},
      {{u"/MODE=-1"}, kPlain.Refusing({u"/MODE=-1"})},
      {{u"/MODE=two"}, kPlain.Refusing({u"/MODE=two"})},
      {{u"/MODE="}, kPlain.Refusing({u"/MODE="})},
      {{u"/MODE=99999999999"}, kPlain.Refusing({u"/MODE=99999999999"})},
      {{u"/MODE=1", u"/MODE=3"}, kPlain.Type(3)},
      {{u"/LOG=FALSE"}, kPlain.NoLog()},
      {{u"/LOG=TRUE", u"/LOG=FALSE"}, kPlain.NoLog()},
      {{u"/log=false", u"/LOG=maybe"}, kPlain.NoLog().Refusing({u"/LOG=maybe"})},
      {{u"/ROOT=FALSE"}, kPlain.RootIs(false)},
      {{u"/ROOT=YES"}, kPlain.Refusing({u"/ROOT=YES"})},
      {{u"/CASE=true"}, kPlain.CaseIs(true)},
      {{u"/Case=False"}, kPlain.CaseIs(false)},
      {{u"/DOS=FALSE", u"/DOS=TRUE"}, kPlain.DosIs(true)},
      {{u"/EMPTY=TRUE"}, kPlain.EmptyIs(true)},
      {{u"/empty=true", u"/Empty=False"}, kPlain},
      {{u"/DOS = TRUE", u"/DOS=TRUE ", u"DOS=FALSE", u"/UNKNOWN=TRUE", u"-APPEND", u"junk"},
       kPlain.Refusing(
           {u"/DOS = TRUE", u"/DOS=TRUE ", u"DOS=FALSE", u"/UNKNOWN=TRUE", u"-APPEND", u"junk"})},
      {{u"/APPEND", u"/MODE=0", u"/ROOT=FALSE", u"/CASE=FALSE", u"/DOS=FALSE", u"/LOG=FALSE",
        u"/EMPTY=TRUE"},
       kPlain.Append().Type(0).RootIs(false).CaseIs(false).DosIs(false).NoLog().EmptyIs(true)},
  };
  for (const auto& c : kCases) {
    // The two directories come first and the options follow them. The mirror holds a space and
    // mixed case, so splitting or upper-casing would show.
    std::vector<std::u16string> parameters{u"/master", u"/Mirror Dir"};
    parameters.insert(parameters.end(), c.Options.begin(), c.Options.end());
    std::u16string joined;
    // The joined options label each case in the failure output.
    for (const auto& option : c.Options) joined += option + u" ";
    SCOPED_TRACE(qor_test::Narrow(joined));
    const QORCommandLine line = QORReadCommandLine(parameters);
    EXPECT_EQ(line.MasterDir, u"/master");
    EXPECT_EQ(line.MirrorDir, u"/Mirror Dir");  // not upper-cased
    EXPECT_EQ(line.CommandLineMode, c.Result.Mode);
    EXPECT_EQ(line.AutoLog, c.Result.AutoLog);
    EXPECT_EQ(line.CompareType, c.Result.CompareType);
    EXPECT_EQ(line.DoNotModifyRoot, c.Result.Root);
    EXPECT_EQ(line.CaseSensitive, c.Result.Case);
    EXPECT_EQ(line.DosTime, c.Result.Dos);
    EXPECT_EQ(line.AllowEmptyMaster, c.Result.Empty);
    EXPECT_EQ(line.NotUnderstood, c.Result.NotUnderstood);
    // Parameters that were not understood leave the request at Start. Refusing to run is shown
    // only by NotUnderstood.
    EXPECT_EQ(line.Request, QORCommandRequest::Start);
  }
}

// Help and version are asked for as the first parameter, whatever follows, or
// among the options; as a directory name in second place they are a directory.
TEST(CommandLine, HelpAndVersionAreAskedForFirstOrAmongTheOptions) {
  // Help and version are matched case-sensitively, so "-H" and "--HELP" are not requests. "--help"
  // in second place is the mirror directory. Qt's "-platform" is no option here and becomes the
  // master.
  const struct {
    std::vector<std::u16string> Parameters;
    QORCommandRequest Request;
  } kCases[] = {
      {{u"--help"}, QORCommandRequest::Help},
      {{u"-h", u"/m", u"/r"}, QORCommandRequest::Help},
      {{u"/?"}, QORCommandRequest::Help},
      {{u"--version"}, QORCommandRequest::Version},
      {{u"/m", u"/r", u"/APPEND", u"--help"}, QORCommandRequest::Help},
      {{u"/m", u"/r", u"--version", u"/junk"}, QORCommandRequest::Version},
      {{u"/m", u"--help"}, QORCommandRequest::Start},
      {{u"-H"}, QORCommandRequest::Start},
      {{u"--HELP", u"/r"}, QORCommandRequest::Start},
      {{u"-platform", u"--platform"}, QORCommandRequest::Start},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(qor_test::Narrow(c.Parameters.front()));
    EXPECT_EQ(QORReadCommandLine(c.Parameters).Request, c.Request);
  }
  // "-platform" is taken as a plain directory name.
  EXPECT_EQ(QORReadCommandLine({u"-platform", u"--platform"}).MasterDir, u"-platform");
  EXPECT_EQ(QORReadCommandLine({u"/m", u"--help"}).MirrorDir, u"--help");
}

// Without /DOS the rule is on unless both drives are fixed and not FAT.
TEST(CommandLine, TheDosRuleIsWorkedOutFromTheDriveKinds) {
  // kFat paired with a fixed drive must switch the rule on, as the cases below expect.
  constexpr std::int32_t kFat = -1;
  const struct {
    std::int32_t Master, Mirror;
    // The answer is empty when either drive kind is unknown, so no rule is worked out.
    std::optional<bool> Dos;
  } kCases[] = {
      {QORDriveFixed, QORDriveFixed, false},
      {kFat, QORDriveFixed, true},
      {QORDriveFixed, kFat, true},
      {QORDriveFixed, QORDriveRemovable, true},
      {QORDriveRemote, QORDriveFixed, true},
      {QORDriveFixed, QORDriveCdRom, true},
      {QORDriveRamDisk, QORDriveFixed, true},
      {QORDriveFixed, QORDriveNoRootDir, true},
      {QORDriveUnknown, QORDriveFixed, std::nullopt},
      {QORDriveFixed, QORDriveUnknown, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.Master) + " " + std::to_string(c.Mirror));
    EXPECT_EQ(QORDosTimeForDriveKinds(c.Master, c.Mirror), c.Dos);
  }
}

TEST(CommandLine, TheAutomaticLogIsNamedAfterTheStartTimeBesideTheExecutable) {
  // The day of the week and the milliseconds do not appear in the name. The executable's file name
  // is dropped, and its folder, spaces included, keeps its form.
  const QORLocalTime start{.Year = 2026,
                           .Month = 12,
                           .DayOfWeek = 5,
                           .Day = 11,
                           .Hour = 19,
                           .Minute = 7,
                           .Second = 51,
                           .Milliseconds = 250};
  EXPECT_EQ(QORAutoLogFileName(u"/opt/qor mirror/qormirror", start),
            u"/opt/qor mirror/2026-12-11-19-07-51.txt");
  const QORLocalTime early{.Year = 2027,
                           .Month = 1,
                           .DayOfWeek = 6,
                           .Day = 2,
                           .Hour = 0,
                           .Minute = 0,
                           .Second = 9,
                           .Milliseconds = 0};
  // Single-digit month, day and second are padded to two digits.
  EXPECT_EQ(QORAutoLogFileName(u"/usr/bin/qormirror", early), u"/usr/bin/2027-01-02-00-00-09.txt");
}

TEST(CommandLine, AnUnattendedStartSetsTheWindowAndDoesNotReadTheSettingsFile) {
  TempDir dir;
  // A settings file with one history entry per side lets an interactive start show that it read
  // the file.
  const std::vector<std::uint8_t> settings =
      QORBuildSettingsFile({u"/kept/left/"}, {u"/kept/right/"});
  qor_test::WriteFile(dir.Sub("Options.cfg"), std::string(settings.begin(), settings.end()));
  struct Case {
    std::vector<std::u16string> Parameters;
    int CompareType;
    bool Root, CaseSensitive, Dos, AutoLog;
    std::int32_t Mode;
  };
  for (const Case& c : {
           // Two plain directories give compare type 1, all three check boxes on and the automatic
           // log on.
           Case{{u"/m", u"/r"}, 1, true, true, true, true, kQORUnattendedFull},
           Case{{u"/m", u"/r", u"/MODE=3", u"/ROOT=FALSE", u"/CASE=FALSE", u"/DOS=FALSE",
                 u"/LOG=FALSE", u"/append"},
                3,
                false,
                false,
                false,
                false,
                kQORUnattendedAppend},
           Case{{u"/m", u"/r", u"/ROOT=YES", u"/MODE=9"},
                1,
                true,
                true,
                true,
                true,
                kQORUnattendedFull},
       }) {
    // The form starts in the temporary directory, where it would find the settings file written
    // above.
    auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir, c.Parameters));
    const TZB_MirrorTestAccess window(*form);
    EXPECT_EQ(window.CommandLineMode(), c.Mode);
    EXPECT_EQ(window.AutoLog(), c.AutoLog);
    EXPECT_EQ(window.Find<QComboBox>("TntComboBoxLeft")->currentText(), "/m");
    EXPECT_EQ(window.Find<QComboBox>("TntComboBoxRight")->currentText(), "/r");
    // The expected compare type picks the radio button by its numbered name.
    EXPECT_TRUE(
        window.Find<QRadioButton>(("RadioGroup1Item" + std::to_string(c.CompareType)).c_str())
            ->isChecked());
    EXPECT_EQ(window.Find<QCheckBox>("CheckBox1")->isChecked(), c.Root);
    EXPECT_EQ(window.Find<QCheckBox>("CheckBox2")->isChecked(), c.CaseSensitive);
    EXPECT_EQ(window.Find<QCheckBox>("CheckBox3")->isChecked(), c.Dos);
    // Empty histories show that the unattended start did not read the settings file.
    EXPECT_EQ(window.Find<QComboBox>("TntComboBoxLeft")->count(), 0) << "settings not read";
    EXPECT_EQ(window.Find<QComboBox>("TntComboBoxRight")->count(), 0);
  }

  // One parameter: an interactive start, which reads the file.
  auto form = qor_test::MakeShownForm(qor_test::StartupIn(dir, {u"/only"}));
  const TZB_MirrorTestAccess window(*form);
  EXPECT_EQ(window.CommandLineMode(), kQORInteractive);
  EXPECT_FALSE(window.AutoLog());
  EXPECT_EQ(window.Find<QComboBox>("TntComboBoxLeft")->itemText(0), "/kept/left/");
  // The interactive start loaded the history but left the edit text empty.
  EXPECT_TRUE(window.Find<QComboBox>("TntComboBoxLeft")->currentText().isEmpty());
}

}  // namespace
