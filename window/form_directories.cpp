// The two directory panes: each combo box kept in step with its folder tree,
// the drive kinds behind the DOS time option, the histories, and the checks
// every job passes before its request is sent.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <filesystem>
#include <system_error>

#include "engine/protocol.h"
#include "engine/root_check.h"
#include "fs/dir_relation.h"
#include "fs/file_ops.h"
#include "fs/path.h"
#include "platform/name_conversion.h"
#include "platform/volume.h"
#include "settings/settings_file.h"
#include "window/dos_time_rule.h"
#include "window/dos_time_tip.h"
#include "window/folder_tree.h"
#include "window/history_items.h"
#include "window/qstring_conversion.h"
#include "window/zb_mirror.h"

namespace {

constexpr int kHistoryCarried = 20;
constexpr std::int32_t kDriveKindFat = -1;

// The path with links and "." or ".." resolved and a trailing separator; empty
// when it cannot be resolved.
std::u16string ResolvedDirectory(std::u16string_view path) {
  std::error_code error;
  const std::filesystem::path resolved =
      std::filesystem::canonical(std::filesystem::path(QORToNativeName(path)), error);
  if (error) return {};
  return QORAddBackslash(QORFromNativeName(resolved.native()));
}

// True when path names the root itself, as written or once resolved: a link
// to the root, or a detour through "..", is the root all the same.
bool NamesRoot(std::u16string_view path, std::u16string_view root) {
  if (root.empty()) return false;
  return path == root || ResolvedDirectory(path) == root;
}

class ScopedWaitCursor {
 public:
  ScopedWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~ScopedWaitCursor() { QApplication::restoreOverrideCursor(); }
  ScopedWaitCursor(const ScopedWaitCursor&) = delete;
  ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

class ScopedNoRepaint {
 public:
  explicit ScopedNoRepaint(QWidget& widget) : widget_(widget) { widget_.setUpdatesEnabled(false); }
  ~ScopedNoRepaint() { widget_.setUpdatesEnabled(true); }
  ScopedNoRepaint(const ScopedNoRepaint&) = delete;
  ScopedNoRepaint& operator=(const ScopedNoRepaint&) = delete;

 private:
  QWidget& widget_;
};

}  // namespace

std::u16string TZB_Mirror::DriveRoot(std::u16string_view path) {
  return QORVolumeRoot(QORAddBackslash(path));
}

std::int32_t TZB_Mirror::DriveKind(std::u16string_view path) {
  // A relative path is refused by the check: it names no drive a job would use.
  if (path.empty() || !QORIsAbsolutePath(path) || !QORDirExists(path)) return QORDriveUnknown;
  const std::u16string root = DriveRoot(path);
  std::int32_t kind = QORGetDriveType(root);
  if (kind == QORDriveFixed && QORIsFatFileSystem(QORVolumeFileSystemName(root))) {
    kind = kDriveKindFat;
  }
  return kind;
}

std::u16string TZB_Mirror::SelectedFolderPath(const QTreeView& tree) const {
  const QModelIndex selected = tree.currentIndex();
  if (!selected.isValid()) return {};
  return QORFromQString(FolderModel->filePath(selected));
}

bool TZB_Mirror::SelectFolderInTree(QORFolderTree& tree, std::u16string_view path) {
  if (!QORIsAbsolutePath(path)) return false;  // the check refuses it: no node to show
  // The folder the job would use: ".." after a link leads to the link's
  // parent on disk, not to the parent in the text, so such a path is resolved.
  QString target = QDir::cleanPath(QORToQString(path));
  if (QORToQString(path).split(u'/').contains(QStringLiteral(".."))) {
    const std::u16string resolved = ResolvedDirectory(path);
    if (resolved.empty()) return false;
    target = QDir::cleanPath(QORToQString(resolved));
  }

  const ScopedWaitCursor waitCursor;
  const ScopedNoRepaint noRepaint(tree);
  // Walk down from the root; a hidden folder is not listed, so the walk stops
  // at its deepest listed ancestor.
  QModelIndex current = FolderModel->index(QStringLiteral("/"));
  QString walked = QStringLiteral("/");
  bool found = current.isValid();
  const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    const QString next = walked.endsWith(u'/') ? walked + part : walked + u'/' + part;
    const bool listed = !part.startsWith(u'.') || FolderModel->filter().testFlag(QDir::Hidden);
    const QModelIndex child = listed ? FolderModel->index(next) : QModelIndex();
    if (!child.isValid()) {
      found = false;
      break;
    }
    tree.expand(current);
    current = child;
    walked = next;
  }
  if (current.isValid()) tree.SelectAndReveal(current);
  return found;
}

void TZB_Mirror::JamShellTreeLeftChange() {
  TreeToCombo(*JamShellTreeLeft, *TntComboBoxLeft, LeftSyncGuard);
}

void TZB_Mirror::JamShellTreeRightChange() {
  TreeToCombo(*JamShellTreeRight, *TntComboBoxRight, RightSyncGuard);
}

void TZB_Mirror::TntComboBoxLeftChange() {
  ComboToTree(*TntComboBoxLeft, *JamShellTreeLeft, LeftSyncGuard);
}

void TZB_Mirror::TntComboBoxRightChange() {
  ComboToTree(*TntComboBoxRight, *JamShellTreeRight, RightSyncGuard);
}

void TZB_Mirror::TreeToCombo(QTreeView& tree, QComboBox& combo, bool& guard) {
  if (guard) return;
  guard = true;
  combo.setEditText(QORToQString(SelectedFolderPath(tree)));
  DetectDosTimeFormat();
  guard = false;
}

void TZB_Mirror::ComboToTree(QComboBox& combo, QORFolderTree& tree, bool& guard) {
  if (guard) return;
  guard = true;
  DetectDosTimeFormat();
  // The typed text stays as it is: the tree's own change event meets the guard.
  const std::u16string text = QORFromQString(combo.currentText());
  if (QORDirExists(text)) SelectFolderInTree(tree, text);
  guard = false;
}

void TZB_Mirror::DetectDosTimeFormat() {
  const QString leftText = TntComboBoxLeft->currentText();
  const QString rightText = TntComboBoxRight->currentText();
  const std::int32_t left = DriveKind(QORFromQString(leftText));
  const std::int32_t right = DriveKind(QORFromQString(rightText));
  const std::optional<bool> dosTime = QORDosTimeForDriveKinds(left, right);
  if (!dosTime) return;
  CheckBox3->setChecked(*dosTime);
  CheckBox3->setToolTip(QORDosTimeTip(left, leftText, right, rightText));
}

void TZB_Mirror::RevealHomeFolder() {
  const QModelIndex home = FolderModel->index(QDir::homePath());
  JamShellTreeLeft->Reveal(home);
  JamShellTreeRight->Reveal(home);
}

bool TZB_Mirror::CheckDirectories() {
  MasterPath = QORFromQString(TntComboBoxLeft->currentText());
  MirrorPath = QORFromQString(TntComboBoxRight->currentText());
  if (MasterPath.empty() || MirrorPath.empty()) return true;
  // A relative path would depend on the working directory, which the window
  // does not show.
  for (const std::u16string* path : {&MasterPath, &MirrorPath}) {
    if (!QORIsAbsolutePath(*path)) {
      AddLogLine(std::u16string(u"Directory path is not absolute - ") + *path, LogGreen);
      return true;
    }
  }
  if (!QORDirExists(MasterPath) || !QORDirExists(MirrorPath)) return true;
  MasterPath = QORAddBackslash(MasterPath);
  MirrorPath = QORAddBackslash(MirrorPath);

  if (CheckBox1->isChecked()) {
    const std::u16string root = DriveRoot(MirrorPath);
    if (NamesRoot(MirrorPath, root) && QORGetDriveType(root) == QORDriveFixed) {
      AddLogLine(u"Attempt to modify HDD root", LogGreen);
      return true;
    }
  }
  if (const std::u16string_view refusal = QORRootsRefusal(MasterPath, MirrorPath);
      !refusal.empty()) {
    AddLogLine(refusal, LogGreen);
    return true;
  }
  AddToHistory(*TntComboBoxLeft, MasterPath);
  AddToHistory(*TntComboBoxRight, MirrorPath);
  return false;
}

void TZB_Mirror::AddToHistory(QComboBox& combo, std::u16string_view path) {
  if (path.empty()) return;
  QORHistory entries{std::u16string(path)};
  const int carried = std::min(combo.count(), kHistoryCarried);
  for (int item = 0; item < carried; ++item) {
    std::u16string entry = QORFromQString(combo.itemText(item));
    if (entry != path) entries.push_back(std::move(entry));
  }
  // The list goes through its text form, as the settings file keeps it: a
  // line break inside a path splits it there.
  QORSetComboHistory(combo, QORSplitHistoryText(QORJoinHistoryText(entries)));
}
