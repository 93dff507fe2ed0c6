/*
 * Turns wide paths into native names and derives Windows-style attribute bits, file times and link
 * targets from what the POSIX calls give. Regular files are opened with O_NOATIME until one open
 * is refused with EPERM. From then on, a process-wide atomic flag that is never cleared drops
 * O_NOATIME for every later open on every thread. Times convert between Windows file time ticks
 * and a timespec, and the same instant is used for both access and modification. Link targets are
 * read into a buffer that doubles until it holds the whole text.
 */
#include "fs/entry_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <limits>

#include "fs/file_ops.h"
#include "platform/local_time.h"
#include "platform/name_conversion.h"

namespace {

#ifdef PATH_MAX
constexpr std::size_t kPathLimit = PATH_MAX;  // including the terminating NUL
#else
constexpr std::size_t kPathLimit = 4096;
#endif

// Set once the system refused O_NOATIME (the process does not own the file
// and may not act as its owner): asking again would cost a failed open per file.
std::atomic<bool> noAccessTimeRefused{false};

bool IsHiddenName(std::string_view name) {
  return name.starts_with('.') && name != "." && name != "..";
}

}  // namespace

bool QORNativePath(std::u16string_view path, std::string* native) {
  // Every code unit gives at least one byte.
  if (path.size() >= kPathLimit) return false;
  *native = QORToNativeName(path);
  // The limit counts the terminating NUL, so the size must stay strictly below it.
  return native->size() < kPathLimit && native->find('\0') == std::string::npos;
}

std::string_view QORLastComponent(std::string_view nativePath) {
  while (nativePath.size() > 1 && nativePath.back() == '/') nativePath.remove_suffix(1);
  const std::size_t separator = nativePath.rfind('/');
  return separator == std::string_view::npos ? nativePath : nativePath.substr(separator + 1);
}

std::uint32_t QORAttributesFromStatus(const struct stat& status, std::string_view name) {
  std::uint32_t attributes = IsHiddenName(name) ? kQORAttrHidden : 0;
  // A link gets no read-only, directory or system bit: only hidden may come with it.
  if (S_ISLNK(status.st_mode)) return attributes | kQORAttrReparsePoint;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= kQORAttrReadOnly;
  if (S_ISDIR(status.st_mode)) {
    attributes |= kQORAttrDirectory;
  } else if (!S_ISREG(status.st_mode)) {
    attributes |= kQORAttrSystem;
  }
  return attributes;
}

int QORRegularOpenFlags() {
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  return noAccessTimeRefused.load(std::memory_order_relaxed) ? kFlags : kFlags | O_NOATIME;
}

void QORNoteAccessTimeRefused() { noAccessTimeRefused.store(true, std::memory_order_relaxed); }

int QOROpenRegularAt(int dirFd, const char* name) {
  const int flags = QORRegularOpenFlags();
  const int fd = openat(dirFd, name, flags);
  // The retry happens only when this open asked for O_NOATIME; the flag is set first, so the
  // second open goes without it.
  if (fd >= 0 || errno != EPERM || (flags & O_NOATIME) == 0) return fd;
  QORNoteAccessTimeRefused();
  return openat(dirFd, name, QORRegularOpenFlags());
}

std::string QORDescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::uint64_t QORLastWriteTime(const struct stat& status) {
  return QORFileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
}

bool QORTimesFromFileTime(std::uint64_t fileTime, struct timespec times[2]) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  const auto seconds = static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
                       static_cast<std::int64_t>(kFileTimeUnixEpochSeconds);
  if (seconds > std::numeric_limits<time_t>::max()) return false;
  struct timespec time {};
  time.tv_sec = static_cast<time_t>(seconds);
  // Each tick is 100 ns, so a remainder of 1234567 ticks gives 123456700 ns.
  time.tv_nsec = static_cast<long>((fileTime % kTicksPerSecond) * 100);
  times[0] = time;  // access
  times[1] = time;  // modification
  return true;
}

bool QORReadLinkAt(int dirFd, const char* name, std::u16string* target) {
  // A target that fills the buffer may have been cut: ask again with more room.
  std::string bytes(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(dirFd, name, bytes.data(), bytes.size());
    if (length < 0) return false;
    // A result equal to the buffer size may be cut, so a 256-byte target is read again with 512
    // bytes.
    if (static_cast<std::size_t>(length) < bytes.size()) {
      bytes.resize(static_cast<std::size_t>(length));
      break;
    }
    bytes.resize(bytes.size() * 2);
  }
  *target = QORFromNativeName(bytes);
  return true;
}
