// File operations on wide paths: the portability boundary of the system. Every
// result comes back through the return value; nothing throws or reports.
//
// Symbolic links: attribute queries, attribute changes and deletions act on a
// link itself, never on what it points to, also when the path ends in a
// separator; QORFileCreate never writes through a link. QORDirExists and
// QORFileOpen follow links, so a link to a directory can be a root and a link
// to a file is read as the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A file descriptor on POSIX, a HANDLE on Windows (INVALID_HANDLE_VALUE is -1 there too).
using QORFileHandle = std::intptr_t;
inline constexpr QORFileHandle kQORInvalidHandle = -1;

inline constexpr std::uint32_t kQORInvalidAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kQORAttrReadOnly = 0x01;
inline constexpr std::uint32_t kQORAttrHidden = 0x02;
inline constexpr std::uint32_t kQORAttrSystem = 0x04;
inline constexpr std::uint32_t kQORAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kQORAttrDirectory = 0x10;
inline constexpr std::uint32_t kQORAttrReparsePoint = 0x400;
inline constexpr std::uint32_t kQORAttrProtected =
    kQORAttrReadOnly | kQORAttrHidden | kQORAttrSystem;

// Creates or truncates a regular file for reading and writing.
QORFileHandle QORFileCreate(std::u16string_view path);
// Opens an existing regular file; anything else (FIFO, socket, device, directory)
// gives -1 without being opened, so no device driver runs and nothing blocks.
// For writing, a read-only/hidden/system entry first loses all its attribute
// bits; if that fails nothing is opened.
QORFileHandle QORFileOpen(std::u16string_view path, bool forWrite);
bool QORFileDelete(std::u16string_view path);
bool QORDirRemove(std::u16string_view path);
// One level; fails when the parent is missing or the path exists.
bool QORDirCreate(std::u16string_view path);
std::uint32_t QORGetAttr(std::u16string_view path);
// Only the read-only bit acts (on the owner write bit); fails when nothing is there.
bool QORSetAttr(std::u16string_view path, std::uint32_t attributes);
bool QORFileExists(std::u16string_view path);
// Ignores one trailing separator.
bool QORDirExists(std::u16string_view path);
// Creates the directory and its missing parents. A trailing separator makes the
// final create fail after the directory was made, as the platform's create does.
bool QORForceDirs(std::u16string_view path);

// Symbolic links as entries of their own. Targets are texts, kept exactly as
// they are (a relative target stays relative) and converted losslessly.
//
// The target text of the link at path; false when path is no link.
bool QORReadLink(std::u16string_view path, std::u16string* target);
// Makes a link at path holding target; fails when anything is at path.
bool QORCreateLink(std::u16string_view target, std::u16string_view path);
// Renames the link at from over the link at to, in one step; fails and changes
// nothing when either is not a link (a file or directory at to is never replaced).
bool QORReplaceLink(std::u16string_view from, std::u16string_view to);
// Sets the access and modification time of the link at path itself.
bool QORSetLinkTime(std::u16string_view path, std::uint64_t fileTime);
// When the process runs as root, gives the link at dest the owner and group of
// the link at source; otherwise does nothing and succeeds.
bool QORCopyLinkOwner(std::u16string_view source, std::u16string_view dest);

// Handle operations. Reads and writes loop over short transfers and give the
// count moved, or -1 on error; they never return fewer bytes before end of file.
std::int64_t QORFileRead(QORFileHandle handle, void* buffer, std::int64_t count);
std::int64_t QORFileWrite(QORFileHandle handle, const void* buffer, std::int64_t count);
// Seek from the start (SEEK_SET) or the end; the new position or -1.
std::int64_t QORFileSeek(QORFileHandle handle, std::int64_t offset);
std::int64_t QORFileSeekEnd(QORFileHandle handle);
// Sets the length of the file to its current position.
bool QORFileSetEndOfFile(QORFileHandle handle);
// The same when the caller knows the current position, which saves asking for it.
bool QORFileSetEndOfFile(QORFileHandle handle, std::int64_t currentPosition);
// Sets access and modification time from a Windows file time.
bool QORFileSetTime(QORFileHandle handle, std::uint64_t fileTime);
void QORFileClose(QORFileHandle handle);

// What the last failed file-system call of this thread says about the calls
// that would follow it: a fault of that entry alone (too big for the file
// system, a name it refuses, something in the way), or one of the device,
// which no later file escapes either (full, over quota, failing, read-only).
enum class QORFailureScope { Entry, Device };
QORFailureScope QORLastFailureScope();

// Owns a handle and closes it once.
class QORScopedFile {
 public:
  QORScopedFile() = default;
  explicit QORScopedFile(QORFileHandle handle) : handle_(handle) {}
  ~QORScopedFile() { Close(); }
  QORScopedFile(QORScopedFile&& other) noexcept : handle_(other.Release()) {}
  QORScopedFile& operator=(QORScopedFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  QORScopedFile(const QORScopedFile&) = delete;
  QORScopedFile& operator=(const QORScopedFile&) = delete;

  bool Valid() const { return handle_ != kQORInvalidHandle; }
  QORFileHandle Get() const { return handle_; }
  QORFileHandle Release() {
    const QORFileHandle h = handle_;
    handle_ = kQORInvalidHandle;
    return h;
  }
  void Close() {
    if (Valid()) QORFileClose(Release());
  }

 private:
  QORFileHandle handle_ = kQORInvalidHandle;
};
