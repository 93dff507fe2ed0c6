// The command line of an unattended run: read at start-up, run through the
// private message once the report loop is going.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QRadioButton>

#include "engine/protocol.h"
#include "fs/dir_relation.h"
#include "window/command_line.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

void TZB_Mirror::ReadCommandLine() {
  const QORCommandLine line = QORReadCommandLine(Startup.Parameters);
  if (line.CommandLineMode == kQORInteractive) return;
  // Set as text, not typed: no pane follows, no option is derived from the drives.
  // A relative directory means one below the directory the program started in.
  TntComboBoxLeft->setEditText(QORToQString(QORMakeAbsolute(line.MasterDir)));
  TntComboBoxRight->setEditText(QORToQString(QORMakeAbsolute(line.MirrorDir)));
  CommandLineMode = line.CommandLineMode;
  AutoLog = line.AutoLog;
  if (line.CompareType) RadioGroup1Items->button(*line.CompareType)->setChecked(true);
  if (line.DoNotModifyRoot) CheckBox1->setChecked(*line.DoNotModifyRoot);
  if (line.CaseSensitive) CheckBox2->setChecked(*line.CaseSensitive);
  if (line.DosTime) CheckBox3->setChecked(*line.DosTime);
}

void TZB_Mirror::RunCommandLine() {
  QCoreApplication::processEvents();
  if (CommandLineMode == kQORInteractive) return;
  if (CheckDirectories()) {
    close();
    return;
  }
  SendJob(CommandLineMode == kQORUnattendedAppend ? JobMirrorAppend : JobMirrorFull);
}
