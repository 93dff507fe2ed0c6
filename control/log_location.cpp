#include "control/log_location.h"

#include <array>
#include <cstdio>

#include "control/log_file.h"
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
  if (number == 1) return std::u16string(file);
  std::u16string stem(file);
  if (stem.ends_with(kExtension)) stem.resize(stem.size() - kExtension.size());
  for (const char c : "-" + std::to_string(number)) stem.push_back(static_cast<char16_t>(c));
  return stem + std::u16string(kExtension);
}

// Tries one place, under the first free name there; notes why it failed.
bool WriteAt(const QORListItems& lines, const std::u16string& file, QORLogPlacement& placement) {
  std::u16string why;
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
  placement.Failures.push_back(file + u": " + why);
  return false;
}

}  // namespace

std::u16string QORAutoLogFileName(std::u16string_view executablePath, const QORLocalTime& time) {
  std::array<char, 64> stamp{};  // room for any 16-bit field values
  std::snprintf(stamp.data(), stamp.size(), "%04u-%02u-%02u-%02u-%02u-%02u",
                static_cast<unsigned>(time.Year), static_cast<unsigned>(time.Month),
                static_cast<unsigned>(time.Day), static_cast<unsigned>(time.Hour),
                static_cast<unsigned>(time.Minute), static_cast<unsigned>(time.Second));
  std::u16string name = QORAddBackslash(QORExtractPath(executablePath));
  for (const char* c = stamp.data(); *c != '\0'; ++c) name.push_back(static_cast<char16_t>(*c));
  return name + std::u16string(kExtension);
}

bool QORIsInstalledProgramFolder(std::u16string_view folder) {
  const std::u16string parent = QORDelBackslash(folder);
  const std::u16string_view last =
      std::u16string_view(parent).substr(QORExtractPath(parent).size());
  return last == u"bin";
}

QORLogPlacement QORPlaceLog(const QORListItems& lines, std::u16string_view besideProgram,
                            std::u16string_view stateFolder) {
  QORLogPlacement placement;
  const std::u16string programFolder = QORExtractPath(besideProgram);
  if (!QORIsInstalledProgramFolder(programFolder) &&
      WriteAt(lines, std::u16string(besideProgram), placement)) {
    return placement;
  }
  const std::u16string inStateFolder = std::u16string(stateFolder) + FileNameOf(besideProgram);
  if (stateFolder.empty()) {
    placement.Failures.push_back(
        u"$XDG_STATE_HOME/qormirror/: neither XDG_STATE_HOME nor HOME is known");
    return placement;
  }
  std::u16string why;
  if (!QORMakePrivateFolders(stateFolder, why)) {
    placement.Failures.push_back(inStateFolder + u": " + why);
    return placement;
  }
  WriteAt(lines, inStateFolder, placement);
  return placement;
}
