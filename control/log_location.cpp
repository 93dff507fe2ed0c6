/*
 * Places an unattended run's log and trims old ones. QORAutoLogFileName builds the time-stamped
 * path beside the executable. QORPlaceLog tries the program's folder unless it is an installed
 * one, then the state folder, and at each place WriteAt walks the numbered names, skipping taken
 * ones and stopping at any other failure. QORPruneLogs lists the state folder, keeps only names
 * AutoLogOrder recognises, sorts them by time and number, and deletes all but the newest keep.
 */
#include "control/log_location.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "control/log_file.h"
#include "fs/directory_listing.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "fs/private_folder.h"

namespace {

constexpr std::u16string_view kExtension = u".txt";
// Runs that start in one second; a folder that takes none of these names has
// a fault of its own.
constexpr int kMostNamesPerSecond = 1000;

std::u16string FileNameOf(std::u16string_view path) {
  return std::u16string(path.substr(QORExtractPath(path).size()));
}

// The n-th name for a log: the name itself, then "-2", "-3", ... before its extension.
std::u16string NumberedName(std::u16string_view file, int number) {
  // Number 1 is the name unchanged, so the first try takes the plain name.
  if (number == 1) return std::u16string(file);
  std::u16string stem(file);
  if (stem.ends_with(kExtension)) stem.resize(stem.size() - kExtension.size());
  stem.push_back(u'-');
  // For "run.txt" and 3 this gives "run-3.txt"; a name without ".txt" still gets it appended, so
  // "run" gives "run-3.txt".
  for (const char c : std::to_string(number)) stem.push_back(static_cast<char16_t>(c));
  return stem + std::u16string(kExtension);
}

// Tries one place, under the first free name there; notes why it failed.
bool WriteAt(const QORListItems& lines, const std::u16string& file, QORLogPlacement& placement) {
  std::u16string why;
  // Only NameTaken moves on to the next number; any other failure stops the tries at this place
  // and records the name it failed on.
  for (int number = 1; number <= kMostNamesPerSecond; ++number) {
    const std::u16string name = NumberedName(file, number);
    switch (QORWriteNewLogFile(name, lines, why)) {
      case QORNewLogFile::Written:
        placement.WrittenTo = name;
        return true;
      case QORNewLogFile::NameTaken:
        continue;
      case QORNewLogFile::Failed:
        placement.Failures.push_back(name + u": " + why);
        return false;
    }
  }
  // Every name up to kMostNamesPerSecond was taken; the failure is recorded under the base name,
  // with the reason of the last NameTaken.
  placement.Failures.push_back(file + u": " + why);
  return false;
}

// The order of an automatic log's name: its time, then its number (1 for
// none); nullopt for any other name.
std::optional<std::pair<std::u16string, std::int64_t>> AutoLogOrder(std::u16string_view name) {
  constexpr std::u16string_view kPattern = u"0000-00-00-00-00-00";
  // The shortest match is the 19-unit stamp plus ".txt", 23 units in all.
  if (name.size() < kPattern.size() + kExtension.size() || !name.ends_with(kExtension)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    const bool digit = name[i] >= u'0' && name[i] <= u'9';
    // Each '0' of the pattern needs a digit and each '-' a dash; only the shape is checked, not
    // whether a month or hour is in range.
    if (kPattern[i] == u'0' ? !digit : name[i] != u'-') return std::nullopt;
  }
  std::u16string_view rest =
      name.substr(kPattern.size(), name.size() - kPattern.size() - kExtension.size());
  std::int64_t number = 1;
  if (!rest.empty()) {
    // Allows 1 to 9 digits after the dash, so the number cannot overflow 64 bits; "-12" gives 12,
    // while "-" alone or "-x" rejects the name.
    if (rest.size() < 2 || rest.size() > 10 || rest.front() != u'-') return std::nullopt;
    number = 0;
    for (const char16_t unit : rest.substr(1)) {
      if (unit < u'0' || unit > u'9') return std::nullopt;
      number = number * 10 + (unit - u'0');
    }
  }
  // The stamp has a fixed width and zero padding, so comparing the strings orders by time; the
  // number breaks ties within one second, and the plain name counts as 1 so it comes before "-2".
  return std::pair{std::u16string(name.substr(0, kPattern.size())), number};
}

}  // namespace

void QORPruneLogs(std::u16string_view stateFolder, std::int64_t keep) {
  // A keep of 0 or below removes nothing, and without a state folder there is nowhere to look.
  if (keep <= 0 || stateFolder.empty()) return;
  QORDirectoryListing listing;
  listing.SetMask(u"*");
  QORDirIdentity identity;
  if (listing.Open(stateFolder, /*followLink=*/false, nullptr, &identity) !=
      QORDirectoryListing::Opened::Yes) {
    return;
  }
  using Log = std::pair<std::pair<std::u16string, std::int64_t>, std::u16string>;
  std::vector<Log> logs;
  std::u16string name;
  QORFindData data;
  bool failed = false;
  while (listing.Next(&name, &data, &identity, &failed)) {
    // Directories and reparse points stay even when they are named like a log.
    if ((data.Attributes & (kQORAttrDirectory | kQORAttrReparsePoint)) != 0) continue;
    if (auto order = AutoLogOrder(name)) logs.emplace_back(std::move(*order), name);
  }
  listing.Close();
  // Nothing is removed while the folder holds no more logs than keep.
  if (static_cast<std::int64_t>(logs.size()) <= keep) return;
  // Pairs sort by stamp, then by number, then by file name, so the oldest come first.
  std::sort(logs.begin(), logs.end());
  const std::u16string folder = QORAddBackslash(stateFolder);
  // Deletes the first size minus keep entries: with 7 logs and a keep of 5, indices 0 and 1 go.
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < logs.size(); ++i) {
    QORFileDelete(folder + logs[i].second);
  }
}

std::u16string QORAutoLogFileName(std::u16string_view executablePath, const QORLocalTime& time) {
  std::array<char, 64> stamp{};  // room for any 16-bit field values
  // Zero-padded fields give a name that AutoLogOrder accepts and that sorts by time.
  std::snprintf(stamp.data(), stamp.size(), "%04u-%02u-%02u-%02u-%02u-%02u",
                static_cast<unsigned>(time.Year), static_cast<unsigned>(time.Month),
                static_cast<unsigned>(time.Day), static_cast<unsigned>(time.Hour),
                static_cast<unsigned>(time.Minute), static_cast<unsigned>(time.Second));
  std::u16string name = QORAddBackslash(QORExtractPath(executablePath));
  for (const char* c = stamp.data(); *c != '\0'; ++c) name.push_back(static_cast<char16_t>(*c));
  return name + std::u16string(kExtension);
}

QORLogPlacement QORPlaceLog(const QORListItems& lines, std::u16string_view besideProgram,
                            std::u16string_view stateFolder) {
  QORLogPlacement placement;
  const std::u16string programFolder = QORExtractPath(besideProgram);
  // An installed program's folder is never tried. Any other program folder is tried first, and
  // only its failure falls through to the state folder.
  if (!QORIsInstalledProgramFolder(programFolder) &&
      WriteAt(lines, std::u16string(besideProgram), placement)) {
    return placement;
  }
  // The same file name, moved into the state folder, which ends in a separator.
  const std::u16string inStateFolder = std::u16string(stateFolder) + FileNameOf(besideProgram);
  // With no state folder the reason is recorded and placement comes back with WrittenTo empty.
  if (stateFolder.empty()) {
    placement.Failures.push_back(
        u"$XDG_STATE_HOME/qormirror/: neither XDG_STATE_HOME nor HOME is known");
    return placement;
  }
  std::u16string why;
  // The folder is made before any write, so its own reason, not a later create failure, is what
  // gets recorded.
  if (!QORMakePrivateFolders(stateFolder, why)) {
    placement.Failures.push_back(inStateFolder + u": " + why);
    return placement;
  }
  // The result is already in placement, so it is not checked here.
  WriteAt(lines, inStateFolder, placement);
  return placement;
}
