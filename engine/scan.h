// Taking a snapshot of a directory tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QORDirTree;
class QORReporter;

struct QORScanOutcome {
  bool RootUnlistable = false;             // the root cannot be listed
  std::vector<std::u16string> Unlistable;  // directories below it that cannot be listed
  // Temporary files that a copy left behind when its run was killed, relative
  // to the root. They are no entries of the tree: never copied, compared or kept.
  std::vector<std::u16string> Leftovers;
};

// Replaces tree's content by a sorted snapshot of everything below root (which
// ends in a separator); a link below root is an item of its own, never
// entered. Reports each entry as the current item, and each directory that
// cannot be listed as "Error reading directory - " + its path. With
// rootRequired a root that does not exist counts as one that cannot be listed
// (a vanished master must not look empty); otherwise it is just empty.
QORScanOutcome ScanTree(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                        bool caseSensitive, QORReporter& reporter);

// Deletes the leftovers a scan of the mirror root found, without a word: they
// are the program's own unfinished copies, never anyone's data.
void RemoveLeftovers(std::u16string_view root, const std::vector<std::u16string>& leftovers);
