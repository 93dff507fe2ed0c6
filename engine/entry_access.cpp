/*
 * Sets and compares who may use a mirror entry. QORAccessDiffers looks both items up in their
 * trees' access tables and compares only the parts the rule holds, with QORMirrorMode giving the
 * bits the mirror should have. QORCarryAccess equips a fresh copy, and QORApplyAccess puts a
 * recorded access on an existing entry.
 */
#include "engine/entry_access.h"

#include "engine/dir_tree.h"
#include "fs/entry_metadata.h"

namespace {

const QORAccessControl kNoLists;

// An access whose Lists is zero is not looked up and counts as the empty kNoLists.
const QORAccessControl& ListsOf(const QORDirTree& tree, const QORAccess& access) {
  return access.Lists == 0 ? kNoLists : tree.Access.Lists(access);
}

}  // namespace

std::uint32_t QORMirrorMode(std::uint32_t mode, bool withOwner, bool withLists,
                            const QORAccessControl& lists) {
  std::uint32_t bits = mode & kQORPermissionBits;
  if (!withLists) bits = QORPermissionsWithoutList(bits, lists.Access);
  // Set-id bits of mode are kept only with the owner.
  return withOwner ? bits | (mode & kQORSetIdBits) : bits;
}

bool QORAccessDiffers(const QORDirTree& masterTree, const QORDirTreeItem& master,
                      const QORDirTree& mirrorTree, const QORDirTreeItem& mirror,
                      const QORAccessRule& rule) {
  if (master.Access == QORAccessTable::kUnknown || mirror.Access == QORAccessTable::kUnknown) {
    return false;
  }
  const QORAccess& want = masterTree.Access.Get(master.Access);
  const QORAccess& have = mirrorTree.Access.Get(mirror.Access);
  const QORAccessControl& wantLists = ListsOf(masterTree, want);
  if (rule.Owners && (want.Owner != have.Owner || want.Group != have.Group)) return true;
  // The mirror's mode is masked so that bits QORMirrorMode never yields, such as sticky, count as
  // no difference.
  if (rule.Permissions && QORMirrorMode(want.Mode, rule.Owners, rule.Lists, wantLists) !=
                              (have.Mode & (kQORPermissionBits | kQORSetIdBits))) {
    return true;
  }
  return rule.Lists && wantLists != ListsOf(mirrorTree, have);
}

void QORCarryAccess(QORFileHandle copy, QORFileHandle source, const QORFileStatus& master,
                    bool directory, bool carryOwner, QORBornWith born) {
  std::uint32_t bits = master.Permissions;
  // Bits meant for the master's group must not reach another group.
  const bool owned =
      carryOwner && (born.Owner || QORFileSetOwner(copy, master.Owner, master.Group));
  // If the owner was meant to travel but could not be set, only the owner's bits remain; set-id
  // bits come only with the master's owner, and a copy born with exactly these bits is left alone.
  if (carryOwner && !owned) bits &= kQOROwnerAll;
  if (owned) bits |= master.SpecialBits & kQORSetIdBits;
  if (!born.Bits || bits != master.Permissions) {
    QORFileSetPermissionsWithSetId(copy, bits);  // on failure it stays the owner's alone
  }
  // Refused lists narrow the bits by the source's list, or to the owner's bits when that list
  // cannot be read.
  if (QORFileCopyExtendedAttributes(source, copy, directory, carryOwner) ==
      QORAttributesCarried::ListRefused) {
    QORAccessControl lists;
    const std::uint32_t without = QORFileAccessControl(source, directory, &lists)
                                      ? QORPermissionsWithoutList(bits, lists.Access)
                                      : bits & kQOROwnerAll;
    QORFileSetPermissionsWithSetId(copy, without | (bits & kQORSetIdBits));
  }
}

bool QORApplyAccess(QORFileHandle entry, const QORAccess& access, const QORAccessControl& lists,
                    bool directory, const QORAccessRule& rule, std::uint32_t permissions) {
  bool done = true;
  // Each part is tried even after an earlier one fails; done is false if any did.
  if (rule.Owners) done = QORFileSetOwner(entry, access.Owner, access.Group);
  if (rule.Lists) done = QORFileSetAccessControl(entry, directory, lists) && done;
  // The bits last: an owner change clears set-id bits, and setting a list
  // rewrites the group's bits.
  if (rule.Permissions) done = QORFileSetPermissionsWithSetId(entry, permissions) && done;
  return done;
}
