/*
 * Puts mirror entries into a trash laid out like the freedesktop.org one, on the mirror's own file
 * system, so that each entry is set aside by a rename rather than a copy. Open picks the trash and
 * keeps handles on its files/ and info/ folders, along with the prefix that .trashinfo paths are
 * written from. It takes the home trash when that lies on the mirror's mount, and otherwise a
 * per-user trash at the top of the mirror's volume. MoveEntry and KeepReplaced both go through
 * SetAside, which reserves a free info name, writes the info text there and then sets the entry
 * aside under the same name in files/. Until an Open succeeds, handles_ stays empty and every
 * SetAside fails.
 */
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fs/dir_relation.h"
#include "fs/entry_posix.h"
#include "fs/path.h"
#include "fs/set_aside_posix.h"
#include "fs/trash.h"
#include "platform/name_conversion.h"
#include "platform/volume.h"

namespace {

// Open returns these as the start of an error line, and returns an empty view on success.
constexpr std::u16string_view kMirrorUnreachable = u"Mirror directory cannot be reached - ";
constexpr std::u16string_view kNoTrash = u"No trash can be used on the mirror's file system - ";

constexpr unsigned kPrivate = 0700;
constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;  // bytes in one name

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash; empty when there is no home.
std::string HomeTrashPath() {
  // An unset or relative XDG_DATA_HOME is skipped, and the same holds for HOME below.
  if (const char* dataHome = getenv("XDG_DATA_HOME"); IsAbsolute(dataHome)) {
    return std::string(dataHome) + "/Trash";
  }
  const char* home = getenv("HOME");
  if (!IsAbsolute(home)) {
    // When HOME is unset or relative, the password database entry for the effective user gives the
    // home directory instead.
    const passwd* user = getpwuid(geteuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  return IsAbsolute(home) ? std::string(home) + "/.local/share/Trash" : std::string();
}

// A trash directory this user may put entries into: a real directory of its own.
bool OwnedDirectory(int fd) {
  struct stat status {};
  // Checking the owner against the effective uid rejects a directory that another user made in a
  // shared place.
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid();
}

// $topdir/.Trash/$uid when $topdir/.Trash is a directory (not a link) with
// the sticky bit, else $topdir/.Trash-$uid; *name gets the path below $topdir.
int TopDirectoryTrash(int topFd, std::string* name) {
  const std::string uid = std::to_string(geteuid());
  const QORScopedFile shared(QOROpenDirectoryNoFollow(topFd, ".Trash"));
  struct stat status {};
  // The per-user folder under .Trash is used only when .Trash has the sticky bit and that folder
  // comes back as this user's own directory; in every other case the fallback name is tried.
  if (shared.Valid() && fstat(shared.Get(), &status) == 0 && (status.st_mode & S_ISVTX) != 0) {
    QORScopedFile own(QORMakeDirectoryNoFollow(shared.Get(), uid.c_str(), kPrivate));
    if (OwnedDirectory(own.Get())) {
      *name = ".Trash/" + uid;
      // Release hands the descriptor to the caller, who wraps it in a QORScopedFile again.
      return own.Release();
    }
  }
  *name = ".Trash-" + uid;
  QORScopedFile own(QORMakeDirectoryNoFollow(topFd, name->c_str(), kPrivate));
  // Returns -1 when neither place yields an owned directory; Open then returns kNoTrash through
  // its Valid checks.
  return OwnedDirectory(own.Get()) ? own.Release() : -1;
}

// The name in files/ for the number-th try: the entry's own name, then
// "stem.2.ext", "stem.3.ext", ...; shortened so that its .trashinfo name fits.
std::string TrashName(const std::string& name, int number) {
  std::string stem = name;
  std::string extension;
  const std::size_t dot = name.rfind('.');
  // The dot > 0 test keeps a name that starts with a dot, such as ".profile", whole as the stem
  // with no extension.
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
  std::string tag;
  // For number 3 the tag is ".3", so "photo.jpg" becomes "photo.3.jpg".
  if (number > 1) tag.append(".").append(std::to_string(number));
  // An extension too long to leave even one stem byte is dropped, which keeps room below from
  // wrapping around.
  if (extension.size() + tag.size() + kInfoSuffix.size() + 1 > kNameMax) extension.clear();
  // For example, with no tag and the extension ".jpg", room is 255 - 10 - 0 - 4 = 241 stem bytes.
  const std::size_t room = kNameMax - kInfoSuffix.size() - tag.size() - extension.size();
  if (stem.size() > room) {
    // Never half a UTF-8 character.
    stem.resize(room);
    // Trailing continuation bytes (10xxxxxx) are dropped first, and the lead byte they belonged to
    // goes next. A multibyte character at the cut is therefore removed whole, even when it ended
    // exactly there.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
      stem.pop_back();
    }
    if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
  }
  return stem + tag + extension;
}

bool WriteAll(int fd, const std::string& text) {
  // Counts as written only when QORFileWrite reports every byte; a short write is a failure.
  return QORFileWrite(fd, text.data(), static_cast<std::int64_t>(text.size())) ==
         static_cast<std::int64_t>(text.size());
}

}  // namespace

// Descriptors on the trash's files/ and info/ directories; they are held only after a successful
// Open.
struct QORTrash::Handles {
  QORScopedFile Files;
  QORScopedFile Info;
};

QORTrash::QORTrash() = default;
QORTrash::~QORTrash() = default;

std::u16string_view QORTrash::Open(std::u16string_view mirrorRoot) {
  // Reset first, so that a failed Open cannot leave the object pointing at an earlier trash.
  handles_.reset();
  path_.clear();
  placeInMirror_.clear();
  pathPrefix_.clear();
  std::string mirror;
  if (!QORNativePath(QORMakeAbsolute(mirrorRoot), &mirror)) return kMirrorUnreachable;
  const QORScopedFile mirrorHandle(open(mirror.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string resolved = QORRealPath(mirror);
  if (!mirrorHandle.Valid() || resolved.empty()) return kMirrorUnreachable;

  QORScopedFile trash;
  std::string trashPath = HomeTrashPath();
  std::string existing;
  std::vector<std::string> missing;
  const QORScopedFile homeSide(
      trashPath.empty() ? -1 : QOROpenDeepestExisting(trashPath, &existing, &missing));
  if (homeSide.Valid() && QORSameMount(homeSide.Get(), mirrorHandle.Get())) {
    trash = QORScopedFile(QOROpenChosenDirectory(trashPath, /*create=*/true));
    // With the home trash, info paths are absolute, so the prefix is the mirror's resolved path.
    pathPrefix_ = resolved;
  }
  if (!OwnedDirectory(trash.Get())) {
    std::string top;
    if (!QORNativePath(QORDelBackslash(QORVolumeRoot(mirrorRoot)), &top)) return kNoTrash;
    if (top.empty()) top.push_back('/');
    const QORScopedFile topHandle(open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The trailing slash stops a top of "/mnt/a" from counting "/mnt/ab" as lying inside it.
    // Appending "/" to resolved on the next lines lets the mirror be the top itself.
    const std::string below = top == "/" ? "/" : top + "/";
    if (!topHandle.Valid() || !QORSameMount(topHandle.Get(), mirrorHandle.Get()) ||
        !(resolved + "/").starts_with(below)) {
      return kNoTrash;
    }
    std::string name;
    trash = QORScopedFile(TopDirectoryTrash(topHandle.Get(), &name));
    trashPath = below + name;
    // With a top-directory trash, paths are relative to the top: a top "/media/x" and a mirror
    // "/media/x/backup" give "backup". When the mirror is the top, the prefix is empty.
    pathPrefix_ = resolved.size() > below.size() ? resolved.substr(below.size()) : std::string();
  }
  auto handles = std::make_unique<Handles>();
  handles->Files = QORScopedFile(QORMakeDirectoryNoFollow(trash.Get(), "files", kPrivate));
  handles->Info = QORScopedFile(QORMakeDirectoryNoFollow(trash.Get(), "info", kPrivate));
  // An invalid trash descriptor also makes the two folder handles above invalid, and every such
  // case ends here as kNoTrash.
  if (!trash.Valid() || !handles->Files.Valid() || !handles->Info.Valid()) {
    pathPrefix_.clear();
    return kNoTrash;
  }
  handles_ = std::move(handles);
  path_ = QORFromNativeName(trashPath);
  // placeInMirror_ is the trash's path relative to the mirror when the trash lies inside it, as
  // with a mirror at the volume's top; otherwise it stays empty.
  const std::string trashResolved = QORRealPath(trashPath);
  const std::string mirrorBelow = resolved == "/" ? resolved : resolved + "/";
  if (trashResolved.starts_with(mirrorBelow)) {
    placeInMirror_ = QORFromNativeName(std::string_view(trashResolved).substr(mirrorBelow.size()));
  }
  return {};
}

QORSetAside QORTrash::MoveEntry(QORFileHandle directory, std::u16string_view name,
                                std::u16string_view relativeName) {
  return SetAside(directory, name, relativeName, /*linkFirst=*/false);
}

QORSetAside QORTrash::KeepReplaced(QORFileHandle directory, std::u16string_view name,
                                   std::u16string_view relativeName) {
  return SetAside(directory, name, relativeName, /*linkFirst=*/true);
}

QORSetAside QORTrash::SetAside(QORFileHandle directory, std::u16string_view name,
                               std::u16string_view relativeName, bool linkFirst) {
  std::string from;
  std::string relative;
  // Without handles_, meaning before a successful Open, nothing is tried.
  if (!handles_ || !QOREntryNativeName(name, &from) || !QORNativePath(relativeName, &relative)) {
    return QORSetAside::Failed;
  }
  struct stat source {};
  // The entry is checked without following a link; a vanished entry reports Missing rather than
  // Failed.
  if (fstatat(directory, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? QORSetAside::Missing : QORSetAside::Failed;
  }
  // For example, a prefix "backup" with a relative "docs/a.txt" gives "backup/docs/a.txt"; an
  // empty prefix leaves the relative path alone.
  std::string original = pathPrefix_;
  if (!original.empty() && !original.ends_with('/')) original.push_back('/');
  original.append(relative);
  const std::string info = QORTrashInfoText(QORFromNativeName(original), QORLocalTimeNow());

  for (int number = 1; number < 10000; ++number) {
    const std::string trashName = TrashName(from, number);
    const std::string infoName = trashName + std::string(kInfoSuffix);
    // O_EXCL reserves the info name. If a file of that name already exists, the slot is taken and
    // the next number is tried.
    const int infoFd = openat(handles_->Info.Get(), infoName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (infoFd < 0) {
      if (errno == EEXIST) continue;
      return QORSetAside::Failed;
    }
    // The info file is written before the entry moves, so no entry reaches files/ without its
    // info.
    const bool written = WriteAll(infoFd, info);
    close(infoFd);
    bool taken = false;
    const QORSetAside outcome =
        written ? QORSetAsideEntry(directory, from.c_str(), handles_->Files.Get(),
                                   trashName.c_str(), linkFirst, &taken)
                : QORSetAside::Failed;
    if (outcome == QORSetAside::Linked || outcome == QORSetAside::Moved) return outcome;
    // On any outcome other than Linked or Moved, the reserved info file is removed. When
    // QORSetAsideEntry sets taken, the loop tries the next number; otherwise the outcome is
    // returned.
    unlinkat(handles_->Info.Get(), infoName.c_str(), 0);
    if (!taken) return outcome;
  }
  // Reached after all numbers up to 9999 were tried.
  return QORSetAside::Failed;
}
