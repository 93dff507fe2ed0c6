/*
 * Caches, in verified_, one relative directory that has been proved real together with its
 * parents. When a new entry's parents are checked, attributes are only queried for the directories
 * beyond the part shared with that cache. CheckParents extends the cache as it proves directories,
 * and NoteDirectory overwrites it with a directory the caller made or found.
 */
#include "engine/mirror_guard.h"

#include <algorithm>

#include "fs/file_ops.h"
#include "fs/path.h"

QORMirrorGuard::QORMirrorGuard(std::u16string_view root) : root_(root) {}

bool QORMirrorGuard::Verified(std::u16string_view directory) const {
  // A directory is covered when it equals verified_ or is a leading part of it that ends at a
  // separator. For example, writing the separator as \, verified_ a\b covers a and a\b but not
  // a\bc.
  const std::u16string_view known = verified_;
  return known.starts_with(directory) &&
         (known.size() == directory.size() || known[directory.size()] == kQORPathSeparator);
}

QORMirrorGuard::Parents QORMirrorGuard::CheckParents(std::u16string_view relativeName) {
  const std::size_t parentEnd = relativeName.rfind(kQORPathSeparator);
  // An entry directly under the root has no directories in between, so it is Real.
  if (parentEnd == std::u16string_view::npos) return Parents::Real;
  const std::u16string_view parent = relativeName.substr(0, parentEnd);
  if (Verified(parent)) return Parents::Real;

  // Skip the leading directories that parent shares with the verified one.
  std::size_t checked = 0;
  // checked ends at the longest equal prefix that stops at a component boundary in both names. For
  // example, parent a\b\d and verified_ a\b\c give 3, so only a\b\d is queried.
  const std::size_t limit = std::min(parent.size(), verified_.size());
  for (std::size_t k = 0; k <= limit; ++k) {
    const bool parentBoundary = k == parent.size() || parent[k] == kQORPathSeparator;
    const bool verifiedBoundary = k == verified_.size() || verified_[k] == kQORPathSeparator;
    if (parentBoundary && verifiedBoundary) checked = k;
    if (k == limit || parent[k] != verified_[k]) break;
  }

  while (checked < parent.size()) {
    // After the first component, checked sits on a separator, which the search must step past.
    const std::size_t from = checked == 0 ? 0 : checked + 1;
    const std::size_t next = parent.find(kQORPathSeparator, from);
    const std::size_t end = next == std::u16string_view::npos ? parent.size() : next;
    // Each query uses the full path from the root down to this component.
    probe_.assign(root_).append(parent.substr(0, end));
    const std::uint32_t attributes = QORGetAttr(probe_);
    // A missing path, or one whose attributes cannot be read, ends the check as Incomplete.
    if (attributes == kQORInvalidAttributes) return Parents::Incomplete;
    // The link test comes before the directory test, so a link is reported as ThroughLink even
    // when its directory bit is set.
    if ((attributes & kQORAttrReparsePoint) != 0) return Parents::ThroughLink;
    if ((attributes & kQORAttrDirectory) == 0) return Parents::Incomplete;
    // Only a proved directory is cached, so a failure leaves verified_ at the last parent that was
    // proved.
    verified_.assign(parent.substr(0, end));
    checked = end;
  }
  return Parents::Real;
}

void QORMirrorGuard::NoteDirectory(std::u16string_view relativeName) {
  // Taken on the caller's word without a query; later CheckParents calls trust this directory and
  // its parents.
  verified_.assign(relativeName);
}
