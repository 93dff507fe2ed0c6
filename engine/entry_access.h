// Who may use a mirror entry: what a copy carries over from its master besides
// the bytes (owner and group, permission bits, set-user-ID and set-group-ID,
// access control lists, other extended attributes), and whether an entry the
// comparison found equal must be given its master's access anew.
#pragma once

#include <cstdint>

#include "engine/access_table.h"
#include "fs/file_access.h"
#include "fs/file_ops.h"
#include "fs/volume_probe.h"

struct QORDirTreeItem;
class QORDirTree;

// What the mirror's file system holds, and whether owners travel at all.
struct QORAccessRule {
  bool Permissions = true;
  bool Owners = false;  // the process may give files away and the mirror keeps owners
  bool Lists = true;

  static QORAccessRule For(const QORVolumeTraits& mirror, bool carryOwner) {
    return {mirror.HoldsPermissions, carryOwner && mirror.HoldsOwners, mirror.HoldsLists};
  }
};

// The permission bits (with set-user-ID and set-group-ID, never sticky) a
// mirror entry must have for a master entry of mode with the lists access:
// set-id bits only with the owner, and where the mirror cannot hold the list
// bits that let nobody do more than it let them.
std::uint32_t QORMirrorMode(std::uint32_t mode, bool withOwner, bool withLists,
                            const QORAccessControl& lists);

// True when the mirror entry differs from its master in what the mirror can
// hold of who may use it. Entries whose access is not known never differ.
bool QORAccessDiffers(const QORDirTree& masterTree, const QORDirTreeItem& master,
                      const QORDirTree& mirrorTree, const QORDirTreeItem& mirror,
                      const QORAccessRule& rule);

// Gives a fresh copy what its master carries: owner and group (carryOwner),
// permission bits, extended attributes and lists (from source, the master
// opened), in the order that keeps each (an owner change clears set-id bits).
// A copy whose lists were refused gets bits that grant nobody more than the
// lists did. born: what the copy already has of its master's.
struct QORBornWith {
  bool Owner = false;  // the master's owner and group
  bool Bits = false;   // the master's permission bits
};
void QORCarryAccess(QORFileHandle copy, QORFileHandle source, const QORFileStatus& master,
                    bool directory, bool carryOwner, QORBornWith born = {});

// Gives an existing mirror entry (a handle from QORDirHandle::OpenEntry) the
// access recorded in the master snapshot. permissions: the bits to set now
// (the caller may keep the owner's rights for a while). False when a part the
// rule holds could not be set.
bool QORApplyAccess(QORFileHandle entry, const QORAccess& access, const QORAccessControl& lists,
                    bool directory, const QORAccessRule& rule, std::uint32_t permissions);
