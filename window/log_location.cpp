/*
 * Chooses where an unattended run's log lands: the program's folder first unless it is a "bin"
 * folder, then the state folder, with each failed attempt and its reason kept in the returned
 * placement.
 */
#include "window/log_location.h"

#include "fs/path.h"
#include "window/log_file.h"

namespace {

std::u16string FileNameOf(std::u16string_view path) {
  // The text after the folder part that QORExtractPath yields, which is the bare file name.
  return std::u16string(path.substr(QORExtractPath(path).size()));
}

// Tries one place; notes why it failed.
bool WriteAt(const QORListItems& lines, const std::u16string& file, QORLogPlacement& placement) {
  if (QORWriteLogFile(file, lines)) {
    placement.WrittenTo = file;
    return true;
  }
  placement.Failures.push_back(file + u": " + QORLastErrorText());
  return false;
}

}  // namespace

bool QORIsInstalledProgramFolder(std::u16string_view folder) {
  const std::u16string parent = QORDelBackslash(folder);
  const std::u16string_view last =
      std::u16string_view(parent).substr(QORExtractPath(parent).size());
  // The match is exact: "Bin" or "sbin" is not an installed program's folder.
  return last == u"bin";
}

QORLogPlacement QORPlaceLog(const QORListItems& lines, std::u16string_view besideProgram,
                            std::u16string_view stateFolder) {
  QORLogPlacement placement;
  const std::u16string programFolder = QORExtractPath(besideProgram);
  // A bin folder is skipped without a try, so it adds no failure entry.
  if (!QORIsInstalledProgramFolder(programFolder) &&
      WriteAt(lines, std::u16string(besideProgram), placement)) {
    return placement;
  }
  const std::u16string inStateFolder = std::u16string(stateFolder) + FileNameOf(besideProgram);
  // With no state folder nothing is written and WrittenTo stays empty.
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
  // Its result is not needed: success sets WrittenTo and failure adds to Failures, both in
  // placement.
  WriteAt(lines, inStateFolder, placement);
  return placement;
}
