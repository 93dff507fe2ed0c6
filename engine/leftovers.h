// Unfinished copies that a killed run left in the mirror: files named as the
// program names its copies while it writes them (".qormirror-" + 16 hex digits
// + ".tmp"), which no master entry is named as. A master entry of that name is
// an ordinary entry, and so is its namesake in the mirror.
#pragma once

#include <cstdint>
#include <vector>

struct QORJobState;

// Notes the master items of the last master scan named as unfinished copies
// (their indices in MasterTree), for the mirror scans that follow.
void QORNoteMasterTemporaryNames(QORJobState& job, const std::vector<std::uint32_t>& named);
// Deletes, without a word, the mirror files among the items named as
// unfinished copies (their indices in MirrorTree) that no master entry is
// named as, each through the mirror directory that holds it, reached without
// following a link; and keeps their items out of every pass and report.
void QORSettleLeftovers(QORJobState& job, const std::vector<std::uint32_t>& named);
