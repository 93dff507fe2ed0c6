// Taking a snapshot of a directory tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QORDirTree;
class QORExclusions;
class QORReporter;

#include "fs/file_search.h"

struct QORScanOutcome {
  bool RootUnlistable = false;  // the root cannot be listed
  int RootError = 0;            // why, when the system said
  // Directories below it that cannot be listed, each with why.
  std::vector<QORUnlistableDirectory> Unlistable;
  // The items named as the program names its unfinished copies (their indices
  // in the tree): in a mirror, what a run left behind when it was killed,
  // unless the master has an entry of that name (QORSettleLeftovers).
  std::vector<std::uint32_t> TemporaryNamed;
  // Entries the exclusions left out (a directory counts once, for all it holds).
  std::uint64_t Excluded = 0;
  // How many directories were read at once: as asked, or chosen from how long
  // the root's first calls took.
  int CallsInFlight = 1;
};

// Replaces tree's content by a sorted snapshot of everything below root (which
// ends in a separator); a link below root is an item of its own, never
// entered. Reports the first entry of each directory listed as the current
// item and tests the cancel flag at every entry; then each directory that
// cannot be listed as "Error reading directory - " + its path with the
// system's reason, and an empty current item. With rootRequired a root
// that does not exist counts as one that cannot be listed (a vanished master
// must not look empty); otherwise it is just empty. An entry that exclusions
// leave out is no item, and an excluded directory is never listed; the
// directories above it are marked HoldsExcluded. callsInFlight directories
// are read at once (0: chosen from how long the first calls take); what is
// listed does not depend on it.
QORScanOutcome ScanTree(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                        bool caseSensitive, const QORExclusions& exclusions, QORReporter& reporter,
                        int callsInFlight = 1);

// The lines ScanTree sends at the end of its listing, for a scan that ran
// without a reporter: the error lines of outcome, then an empty current item.
void SendScanEnd(std::u16string_view root, const QORScanOutcome& outcome, QORReporter& reporter);

// ScanTree on a thread of its own, beside a scan on the calling thread, sending
// nothing: the thread that owns the report channel sends its lines later
// (SendScanEnd). It ends early, with QORUserCancel, when the cancel flag is set.
// Until Join or Stop the caller must not touch the tree.
class QORBackgroundScan {
 public:
  // exclusions must stay unchanged until Join or Stop.
  QORBackgroundScan(std::u16string_view root, QORDirTree& tree, bool rootRequired,
                    bool caseSensitive, const QORExclusions& exclusions,
                    const std::atomic<std::uint8_t>& cancelRequested, int callsInFlight = 1);
  ~QORBackgroundScan();  // Stop
  QORBackgroundScan(const QORBackgroundScan&) = delete;
  QORBackgroundScan& operator=(const QORBackgroundScan&) = delete;

  // Waits for the scan and gives its outcome; rethrows what ended it early.
  QORScanOutcome Join();
  // Makes the scan end as soon as it can and waits for it; the tree is then
  // incomplete and the outcome lost.
  void Stop();

 private:
  void Run();

  std::u16string root_;
  QORDirTree& tree_;
  const bool rootRequired_;
  const bool caseSensitive_;
  const QORExclusions& exclusions_;
  const std::atomic<std::uint8_t>& cancelRequested_;
  const int callsInFlight_;
  std::atomic<std::uint8_t> stop_{0};
  QORScanOutcome outcome_;
  std::exception_ptr failure_;
  std::thread thread_;
  bool ran_ = false;
};
