/*
 * Decides how two paths relate on a POSIX system by comparing device and inode pairs rather than
 * text. Resolve reduces each path to its deepest existing directory, found by handing ever shorter
 * prefixes to realpath, plus the names below it that do not exist yet. It also records the
 * identity of that directory and of every ancestor up to "/". QORRelateDirectories compares the
 * two deepest directories and their tails, or else looks for one directory among the other's
 * ancestors.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fs/dir_relation.h"
#include "fs/entry_posix.h"
#include "fs/path.h"
#include "platform/name_conversion.h"

namespace {

struct Identity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const Identity&) const = default;
};

// A path as the deepest directory of it that exists, resolved, with the
// identities of that directory and of every ancestor up to "/", and the names
// below it that do not exist (yet).
struct ResolvedPath {
  // Ends with the identity of "/", which Resolve stats last.
  std::vector<Identity> Chain;  // the deepest existing directory first
  std::vector<std::string> Tail;

  bool Holds(const Identity& identity) const {
    return std::find(Chain.begin(), Chain.end(), identity) != Chain.end();
  }
};

// Empty names from a leading, trailing or repeated separator are dropped, so "/a//b/" gives
// {"a","b"}.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path, start, end - start);
    start = end + 1;
  }
  return parts;
}

// Only the first count names are joined, each after a "/": {"a","b"} with count 1 gives "/a", and
// with count 0 gives "/".
std::string JoinComponents(const std::vector<std::string>& parts, std::size_t count) {
  std::string joined;
  for (std::size_t k = 0; k < count; ++k) joined.append("/").append(parts[k]);
  return joined.empty() ? "/" : joined;
}

std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// Names that do not exist hold no links, so "." and ".." among them are
// resolved by their text.
std::vector<std::string> NormalisedTail(std::vector<std::string> names) {
  std::vector<std::string> tail;
  for (std::string& name : names) {
    if (name == ".") continue;
    if (name == "..") {
      if (!tail.empty()) tail.pop_back();
      continue;
    }
    tail.push_back(std::move(name));
  }
  return tail;
}

bool Resolve(std::u16string_view path, ResolvedPath* resolved) {
  std::string native;
  if (!QORNativePath(path, &native)) return false;
  // A relative path is prefixed with the current directory, and resolution fails when that
  // directory cannot be learned.
  if (native.empty() || native.front() != '/') {
    std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return false;
    native = std::string(cwd.get()) + "/" + native;
  }
  const std::vector<std::string> parts = SplitComponents(native);
  std::size_t existing = parts.size();
  std::string head;
  // With existing at 0 the prefix tried is "/", so the loop stops there at the latest.
  for (;; --existing) {
    head = RealPath(JoinComponents(parts, existing));
    if (!head.empty() || existing == 0) break;
  }
  if (head.empty()) return false;
  resolved->Tail =
      NormalisedTail({parts.begin() + static_cast<std::ptrdiff_t>(existing), parts.end()});

  const std::vector<std::string> headParts = SplitComponents(head);
  // count runs from headParts.size() down to 0, so the head comes first in the chain and "/" comes
  // last.
  for (std::size_t count = headParts.size() + 1; count-- > 0;) {
    struct stat status {};
    if (stat(JoinComponents(headParts, count).c_str(), &status) != 0) return false;
    resolved->Chain.push_back({status.st_dev, status.st_ino});
  }
  return true;
}

bool IsPrefix(const std::vector<std::string>& shorter, const std::vector<std::string>& longer) {
  return shorter.size() < longer.size() &&
         std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

QORDirRelation QORRelateDirectories(std::u16string_view first, std::u16string_view second) {
  ResolvedPath a;
  ResolvedPath b;
  if (!Resolve(first, &a) || !Resolve(second, &b)) return QORDirRelation::Unresolvable;
  // Resolve pushes at least the identity of "/", so front() is never taken from an empty chain.
  const Identity& headA = a.Chain.front();
  const Identity& headB = b.Chain.front();
  // With the same deepest directory the tails alone decide: tails {"x"} and {"x","y"} mean the
  // second lies inside the first.
  if (headA == headB) {
    if (a.Tail == b.Tail) return QORDirRelation::Same;
    if (IsPrefix(b.Tail, a.Tail)) return QORDirRelation::FirstInsideSecond;
    if (IsPrefix(a.Tail, b.Tail)) return QORDirRelation::SecondInsideFirst;
    return QORDirRelation::Unrelated;
  }
  // A name that does not exist below a directory cannot hold one that does.
  if (b.Tail.empty() && a.Holds(headB)) return QORDirRelation::FirstInsideSecond;
  // First "/m" and second "/m/x/new", with /m/x existing: b's chain /m/x, /m, / holds a's head and
  // a has no tail, so the second lies inside the first.
  if (a.Tail.empty() && b.Holds(headA)) return QORDirRelation::SecondInsideFirst;
  return QORDirRelation::Unrelated;
}

bool QORIsAbsolutePath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

// An empty path is returned unchanged instead of becoming the current directory.
std::u16string QORMakeAbsolute(std::u16string_view path) {
  if (path.empty() || QORIsAbsolutePath(path)) return std::u16string(path);
  const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return std::u16string(path);
  return QORAddBackslash(QORFromNativeName(cwd.get())).append(path);
}

// Unlike Resolve, this hands the whole path to realpath, so every part must exist.
std::u16string QORResolvedPath(std::u16string_view path) {
  std::string native;
  if (!QORNativePath(path, &native)) return {};
  const std::string resolved = RealPath(native);
  if (resolved.empty()) return {};
  return QORAddBackslash(QORFromNativeName(resolved));
}
