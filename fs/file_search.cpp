// The parts of the enumerator every platform shares: the queue of pending
// directories and the names of entries.
#include "fs/file_search.h"

#include <memory>
#include <string>

#include "fs/path.h"

void QORFileSearchW::Enqueue(std::u16string path, std::shared_ptr<const QORDirChain> chain) {
  auto* item = new QORFileSearchQuenueW;  // owned by the queue until taken or closed
  item->Owner = this;
  item->Path = std::move(path);
  item->Chain = std::move(chain);
  item->Older = Newest;
  if (Newest != nullptr) {
    Newest->Newer = item;
  } else {
    Oldest = item;
  }
  Newest = item;
}

void QORFileSearchW::TagQueuedEntry(std::uint32_t tag) {
  if (EntryQueued && Newest != nullptr) Newest->Tag = tag;
}

std::u16string QORFileSearchW::RelativePath() const {
  return SubPath.empty() ? Name : QORAddBackslash(SubPath) + Name;
}
