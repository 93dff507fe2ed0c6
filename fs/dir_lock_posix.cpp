#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fs/dir_handle.h"
#include "fs/dir_lock.h"
#include "platform/name_conversion.h"
#include "platform/state_folder.h"

namespace {

// flock locks go with the open file description, so a lock taken through a
// descriptor of its own is released with it, or with the process.
bool Lock(int fd, QORDirLock::Access access) {
  const int operation = (access == QORDirLock::Access::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The process that holds a flock lock on the file held by fd, as the kernel
// lists it in /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
// device numbers in hexadecimal); 0 when it is not listed.
std::uint32_t FlockHolder(int fd) {
  struct stat status {};
  std::FILE* const locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  std::uint32_t holder = 0;
  if (fstat(fd, &status) == 0) {
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
      char kind[16] = {};
      long pid = 0;
      unsigned major = 0;
      unsigned minor = 0;
      unsigned long long inode = 0;
      // A waiting request is listed as "1: -> FLOCK ..."; it holds nothing.
      if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &major, &minor,
                      &inode) == 5 &&
          std::string_view(kind) == "FLOCK" && major == major(status.st_dev) &&
          minor == minor(status.st_dev) && inode == status.st_ino && pid > 0) {
        holder = static_cast<std::uint32_t>(pid);
      }
    }
  }
  std::fclose(locks);
  return holder;
}

// Makes folder and its missing parents, each its owner's alone.
bool MakeFolders(const std::string& folder) {
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string prefix = folder.substr(0, end);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) return true;
  }
}

// The lock file that stands for the directory held by directoryFd: in the
// state folder, named after the directory's device and inode. -1 when there is
// none to be had.
int OpenLockFile(int directoryFd) {
  struct stat status {};
  const std::string state = QORToNativeName(QORStateFolder());
  if (state.empty() || fstat(directoryFd, &status) != 0) return -1;
  const std::string folder = state + "locks";  // the state folder ends in a separator
  if (!MakeFolders(folder)) return -1;
  const std::string name =
      folder + "/" + std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + ".lock";
  return open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

QORDirLock::Outcome QORDirLock::Take(const QORDirHandle& directory, Access access) {
  Release();
  holder_ = 0;
  if (!directory.Valid()) return Outcome::Unavailable;
  for (const bool lockFile : {false, true}) {
    // The handle may only name the directory: locking it needs a descriptor
    // that opens it.
    fd_ = lockFile ? OpenLockFile(directory.fd_)
                   : openat(directory.fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) continue;
    if (Lock(fd_, access)) return Outcome::Taken;
    const bool inUse = errno == EWOULDBLOCK;
    if (inUse) holder_ = FlockHolder(fd_);
    Release();
    if (inUse) return Outcome::InUse;
  }
  return Outcome::Unavailable;
}

void QORDirLock::Release() {
  if (fd_ >= 0) close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}
