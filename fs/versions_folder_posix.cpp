/*
 * Keeps earlier versions of mirror entries in a run folder below a versions folder, and checks and
 * prunes that folder. QORVersionsFolderRefusal weighs a proposed folder against the master and the
 * mirror without creating anything. Open opens or creates the folder and records the run's start,
 * while MakeRunFolder makes the run folder only when the first SetAside, reached from MoveEntry or
 * KeepReplaced, needs it. Handles keeps descriptors on the folder, the run folder and the last
 * parent used, so entries are placed by handle and name. RemoveRunsOlderThan lists the folder,
 * collects the run folders named before a cut-off, and removes each with RemoveTree once the
 * listing is read.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fs/dir_relation.h"
#include "fs/entry_posix.h"
#include "fs/path.h"
#include "fs/set_aside_posix.h"
#include "fs/versions_folder.h"
#include "platform/name_conversion.h"

namespace {

constexpr std::u16string_view kInsideMaster = u"Versions folder is inside the master directory - ";
constexpr std::u16string_view kHoldsMaster = u"Versions folder holds the master directory - ";
constexpr std::u16string_view kInsideMirror = u"Versions folder is inside the mirror directory - ";
constexpr std::u16string_view kHoldsMirror = u"Versions folder holds the mirror directory - ";
constexpr std::u16string_view kOtherMount =
    u"Versions folder is not on the mirror's file system - ";
constexpr std::u16string_view kNotDirectory = u"Versions folder is not a directory - ";
constexpr std::u16string_view kUnreachable = u"Versions folder cannot be reached - ";
constexpr std::u16string_view kNotWritable = u"Versions folder cannot be written - ";
constexpr std::u16string_view kNotMade = u"Versions folder cannot be made - ";

constexpr unsigned kPrivate = 0700;

// The folder's path relative to the mirror root, both resolved (links, "."
// and ".."); empty when it cannot be told.
std::u16string NameInsideMirror(const std::string& folder, std::u16string_view mirrorRoot) {
  // The existing part is resolved on disk, and the missing components are then applied as text:
  // ".." drops the last component and any other name is appended. For example, with "/m" existing
  // and "x", "..", "v" missing, the result is "/m/v", which gives "v" for a mirror "/m".
  std::string existing;
  std::vector<std::string> missing;
  const QORScopedFile deepest(QOROpenDeepestExisting(folder, &existing, &missing));
  std::string resolved = QORRealPath(existing);
  std::string mirror;
  if (!deepest.Valid() || resolved.empty() ||
      !QORNativePath(QORMakeAbsolute(mirrorRoot), &mirror)) {
    return {};
  }
  mirror = QORRealPath(mirror);
  for (const std::string& name : missing) {
    if (name == "..") {
      resolved.erase(resolved.rfind('/'));
    } else {
      resolved.append("/").append(name);
    }
  }
  // The folder must lie strictly below the mirror; the mirror itself gives an empty result.
  if (mirror.empty() || !resolved.starts_with(mirror + "/")) return {};
  return QORFromNativeName(std::string_view(resolved).substr(mirror.size() + 1));
}

// The calendar date days before now, at now's time of day, as a run folder's
// name: every run folder whose name sorts before it is older.
std::u16string CutOffName(int days, const QORLocalTime& now) {
  using namespace std::chrono;
  // Arithmetic on sys_days carries across month and year borders, so the 3rd of a month less 5
  // days lands near the end of the month before.
  const year_month_day date{sys_days{year{now.Year} / now.Month / now.Day} -
                            std::chrono::days{days}};
  // The time of day is taken from now, so the cut-off is exact to the second.
  QORLocalTime cutOff = now;
  cutOff.Year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
  cutOff.Month = static_cast<std::uint16_t>(static_cast<unsigned>(date.month()));
  cutOff.Day = static_cast<std::uint16_t>(static_cast<unsigned>(date.day()));
  return QORRunFolderName(cutOff);
}

// Removes name in parentFd with everything below it, never through a link;
// directories that deny their owner are opened up first. False when anything
// is left, with *error the code of the first call that failed.
bool RemoveTree(int parentFd, const std::string& name, int* error) {
  // One open directory on an explicit stack, with its parent's descriptor and its own name, so the
  // walk needs no recursion.
  struct Level {
    int ParentFd;
    std::string Name;
    DIR* Listing;
  };
  const auto open = [](int parent, const std::string& entry) -> DIR* {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW makes a link fail to open here, so the caller unlinks the link itself as a
    // non-directory.
    int fd = openat(parent, entry.c_str(), kFlags);
    // On EACCES, owner rwx is granted and the open is tried once more.
    if (fd < 0 && errno == EACCES &&
        fchmodat(parent, entry.c_str(), kPrivate, AT_SYMLINK_NOFOLLOW) == 0) {
      fd = openat(parent, entry.c_str(), kFlags);
    }
    if (fd < 0) return nullptr;
    struct stat status {};
    // A directory whose owner lacks write or search is opened up too, since removing its entries
    // needs both; its other bits are kept.
    if (fstat(fd, &status) == 0 && (status.st_mode & kPrivate) != kPrivate) {
      fchmod(fd, (status.st_mode & 07777) | kPrivate);
    }
    DIR* listing = fdopendir(fd);
    // On failure the descriptor is closed here; on success the DIR owns it.
    if (listing == nullptr) close(fd);
    return listing;
  };

  bool complete = true;
  // Each step that fails leaves complete false; the first one's code is kept.
  const auto step = [&](bool done) {
    if (!done && complete) *error = errno;
    complete = complete && done;
  };
  std::vector<Level> levels;
  // A root that cannot be opened as a directory is unlinked as a file or link.
  if (DIR* root = open(parentFd, name)) {
    levels.push_back({parentFd, name, root});
  } else {
    step(unlinkat(parentFd, name.c_str(), 0) == 0);
    return complete;
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    // errno is reset so that a readdir error can be told apart from the end of the listing.
    errno = 0;
    const dirent* entry = readdir(level.Listing);
    if (entry == nullptr) {
      step(errno == 0);
      // A copy is taken because the reference dangles after pop_back.
      const Level done = level;
      levels.pop_back();
      closedir(done.Listing);
      // Removed after its entries. Anything left makes this fail, and step records it.
      step(unlinkat(done.ParentFd, done.Name.c_str(), AT_REMOVEDIR) == 0);
      continue;
    }
    const std::string entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    // The listing's descriptor is the parent for its children and stays open while this level is
    // on the stack.
    const int fd = dirfd(level.Listing);
    // DT_UNKNOWN means the file system did not report the type, so a directory open is tried and
    // unlink follows if it fails.
    if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
      if (DIR* inner = open(fd, entryName)) {
        levels.push_back({fd, entryName, inner});
        continue;
      }
    }
    // Reached for non-directories, and for directories that could not be opened, where the unlink
    // fails and step records the code.
    step(unlinkat(fd, entryName.c_str(), 0) == 0);
  }
  return complete;
}

}  // namespace

std::u16string_view QORVersionsFolderRefusal(
    std::u16string_view folder, std::u16string_view masterRoot, std::u16string_view mirrorRoot,
    const std::function<bool(std::u16string_view relativeName)>& excludedInMirror) {
  // The master is checked first, and being the master itself counts as inside it.
  switch (QORRelateDirectories(folder, masterRoot)) {
    case QORDirRelation::Unresolvable:
      return kUnreachable;
    case QORDirRelation::Same:
    case QORDirRelation::FirstInsideSecond:
      return kInsideMaster;
    case QORDirRelation::SecondInsideFirst:
      return kHoldsMaster;
    case QORDirRelation::Unrelated:
      break;
  }
  std::string native;
  if (!QORNativePath(QORMakeAbsolute(folder), &native)) return kUnreachable;
  switch (QORRelateDirectories(folder, mirrorRoot)) {
    case QORDirRelation::Unresolvable:
      return kUnreachable;
    case QORDirRelation::Same:
      return kInsideMirror;
    case QORDirRelation::SecondInsideFirst:
      return kHoldsMirror;
    case QORDirRelation::FirstInsideSecond: {
      const std::u16string relativeName = NameInsideMirror(native, mirrorRoot);
      // A folder inside the mirror passes only when its relative name can be told and
      // excludedInMirror confirms that the name is left out.
      if (relativeName.empty() || !excludedInMirror(relativeName)) return kInsideMirror;
      break;
    }
    case QORDirRelation::Unrelated:
      break;
  }

  std::string existing;
  std::vector<std::string> missing;
  const QORScopedFile deepest(QOROpenDeepestExisting(native, &existing, &missing));
  // A failure with ENOTDIR maps to kNotDirectory; any other failure counts as unreachable.
  if (!deepest.Valid()) return errno == ENOTDIR ? kNotDirectory : kUnreachable;
  std::string mirror;
  if (!QORNativePath(QORMakeAbsolute(mirrorRoot), &mirror)) return kUnreachable;
  const QORScopedFile mirrorHandle(open(mirror.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!mirrorHandle.Valid()) return kUnreachable;
  // The mount is compared on the deepest existing ancestor, because the missing folders would be
  // made there.
  if (!QORSameMount(deepest.Get(), mirrorHandle.Get())) return kOtherMount;
  if (faccessat(deepest.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // With missing empty, the folder itself exists but cannot be written; otherwise the ancestor
    // it would be made in is not writable.
    return missing.empty() ? kNotWritable : kNotMade;
  }
  return {};
}


// Descriptors on the versions folder and the run folder, plus a one-entry cache of the last parent
// below the run folder.
struct QORVersionsFolder::Handles {
  QORScopedFile Folder;
  QORScopedFile Run;
  // The folder below the run folder that took the last entry, kept open for
  // the next one, which most often goes beside it.
  std::string LastParent;
  QORScopedFile LastParentHandle;

  // The folder of the run folder that takes relativeNative, made with its
  // parents, and in *leaf the entry's name there; -1 on failure.
  int ParentFor(const std::string& relativeNative, std::string* leaf) {
    // For "a/b/c" the leaf is "c" and the parent is "a/b".
    const std::size_t slash = relativeNative.rfind('/');
    *leaf = slash == std::string::npos ? relativeNative : relativeNative.substr(slash + 1);
    if (leaf->empty() || *leaf == "." || *leaf == "..") return -1;
    // A name with no slash goes straight into the run folder.
    if (slash == std::string::npos) return Run.Get();
    const std::string parent = relativeNative.substr(0, slash);
    if (LastParentHandle.Valid() && parent == LastParent) return LastParentHandle.Get();
    // The stale handle is dropped before the walk, so a failed walk leaves the cache empty.
    LastParentHandle.Close();
    QORScopedFile current;
    // Each pass takes one component: "a/b" gives "a" with end 1, then "b" with end 3, and start 4
    // ends the loop.
    for (std::size_t start = 0; start <= parent.size();) {
      const std::size_t end = std::min(parent.find('/', start), parent.size());
      const std::string name = parent.substr(start, end - start);
      start = end + 1;
      // Empty, "." and ".." components are refused, so no name can lead outside the run folder.
      if (name.empty() || name == "." || name == "..") return -1;
      const int inside = current.Valid() ? current.Get() : Run.Get();
      // Each folder on the way is handled by QORMakeDirectoryNoFollow inside the one before it,
      // owner only.
      current = QORScopedFile(QORMakeDirectoryNoFollow(inside, name.c_str(), kPrivate));
      if (!current.Valid()) return -1;
    }
    LastParent = parent;
    LastParentHandle = std::move(current);
    return LastParentHandle.Get();
  }
};

// handles_ is set here and only replaced by Open, so it is never null; this lets
// RemoveRunsOlderThan run before Open, where it finds Folder invalid.
QORVersionsFolder::QORVersionsFolder() : handles_(std::make_unique<Handles>()) {}
QORVersionsFolder::~QORVersionsFolder() = default;

bool QORVersionsFolder::Open(std::u16string_view folder, const QORLocalTime& runStart) {
  // Fresh Handles drop the previous run's descriptors and cached parent.
  handles_ = std::make_unique<Handles>();
  runFolderName_.clear();
  runFolderPath_.clear();
  runStart_ = runStart;
  folderPath_ = QORMakeAbsolute(folder);
  std::string native;
  if (!QORNativePath(folderPath_, &native)) return false;
  handles_->Folder = QORScopedFile(QOROpenChosenDirectory(native, /*create=*/true));
  return handles_->Folder.Valid();
}

bool QORVersionsFolder::MakeRunFolder() {
  // After the first success, later calls return at once.
  if (handles_->Run.Valid()) return true;
  if (!handles_->Folder.Valid()) return false;
  const std::u16string base = QORRunFolderName(runStart_);
  // Tries the base name, then " (2)" up to " (999)". EEXIST means the name is taken, and any other
  // mkdirat error ends the attempt.
  for (int number = 1; number < 1000; ++number) {
    const std::u16string name =
        number == 1 ? base : base + u" (" + QORFromNativeName(std::to_string(number)) + u")";
    const std::string native = QORToNativeName(name);
    if (mkdirat(handles_->Folder.Get(), native.c_str(), kPrivate) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The new folder is opened by name right after it is made, without following a link.
    handles_->Run = QORScopedFile(QOROpenDirectoryNoFollow(handles_->Folder.Get(), native.c_str()));
    if (!handles_->Run.Valid()) return false;
    runFolderName_ = name;
    runFolderPath_ = QORAddBackslash(folderPath_) + name;
    return true;
  }
  return false;
}

QORSetAside QORVersionsFolder::SetAside(QORFileHandle directory, std::u16string_view name,
                                        std::u16string_view relativeName, bool linkFirst) {
  std::string from;
  std::string relative;
  if (!QOREntryNativeName(name, &from) || !QORNativePath(relativeName, &relative)) {
    return QORSetAside::Failed;
  }
  struct stat source {};
  // The existence check comes before MakeRunFolder, so a vanished entry never leaves an empty run
  // folder behind.
  if (fstatat(directory, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? QORSetAside::Missing : QORSetAside::Failed;
  }
  if (!MakeRunFolder()) return QORSetAside::Failed;
  std::string leaf;
  const int parent = handles_->ParentFor(relative, &leaf);
  if (parent < 0) return QORSetAside::Failed;
  bool taken = false;
  const QORSetAside outcome =
      QORSetAsideEntry(directory, from.c_str(), parent, leaf.c_str(), linkFirst, &taken);
  // When the place was free, or the source is not a directory, the outcome stands as it is.
  if (!taken || !S_ISDIR(source.st_mode)) return outcome;
  // The folder was made on the way for entries below the directory, which
  // went before it: the directory is empty now, and its place is taken.
  struct stat kept {};
  // The merge succeeds only when the occupant is a directory and the mirror directory is empty
  // enough for rmdir.
  if (fstatat(parent, leaf.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(kept.st_mode) &&
      unlinkat(directory, from.c_str(), AT_REMOVEDIR) == 0) {
    return QORSetAside::Moved;
  }
  return QORSetAside::Failed;
}

QORSetAside QORVersionsFolder::MoveEntry(QORFileHandle directory, std::u16string_view name,
                                         std::u16string_view relativeName) {
  return SetAside(directory, name, relativeName, /*linkFirst=*/false);
}

QORSetAside QORVersionsFolder::KeepReplaced(QORFileHandle directory, std::u16string_view name,
                                            std::u16string_view relativeName) {
  return SetAside(directory, name, relativeName, /*linkFirst=*/true);
}

QORVersionsFolder::Removal QORVersionsFolder::RemoveRunsOlderThan(int days,
                                                                  const QORLocalTime& now) {
  Removal removal;
  // A negative days value removes nothing.
  if (!handles_->Folder.Valid() || days < 0) return removal;
  const std::u16string cutOff = CutOffName(days, now);
  // A separate descriptor is opened, so closedir later closes it and not Folder's.
  const int listingFd = openat(handles_->Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return removal;
  DIR* listing = fdopendir(listingFd);
  if (listing == nullptr) {
    close(listingFd);
    return removal;
  }
  std::vector<std::string> old;  // removed once the listing is read
  while (const dirent* entry = readdir(listing)) {
    const std::u16string name = QORFromNativeName(entry->d_name);
    QORLocalTime start;
    struct stat status {};
    if (name == runFolderName_ || !QORParseRunFolderName(name, &start) ||
        QORRunFolderName(start) >= cutOff ||
        fstatat(listingFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode)) {
      continue;
    }
    old.emplace_back(entry->d_name);
  }
  for (const std::string& name : old) {
    int error = 0;
    // listingFd stays open until the closedir below, so it is still valid as the parent here.
    if (RemoveTree(listingFd, name, &error)) {
      removal.Removed.push_back(QORFromNativeName(name));
    } else {
      // error holds the code of the first call that failed inside RemoveTree.
      removal.Failed.push_back({QORFromNativeName(name), error});
    }
  }
  closedir(listing);
  return removal;
}
