#include "engine/dir_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/run_merge_sort.h"

namespace {

// One item with its collation key. The key's first bytes are kept inline as a
// big-endian number: most comparisons end there, without touching the key.
struct KeyedItem {
  std::uint64_t Head;
  const std::uint8_t* Key;
  std::uint32_t Length;
  QORDirTreeItem* Item;
};

// The first eight bytes of key, zero-padded, so that comparing two heads as
// numbers orders them as comparing the keys' first bytes does.
std::uint64_t KeyHead(const std::string& key) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < sizeof head; ++i) {
    head = (head << 8) | (i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
  }
  return head;
}

// Holds the keys of one sort back to back in large blocks, so a key costs its
// bytes and no allocation of its own.
class KeyArena {
 public:
  const std::uint8_t* Copy(const std::string& key) {
    const std::size_t length = key.size();
    if (length > left_) {
      const std::size_t blockSize = std::max(kBlockSize, length);
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(blockSize));
      next_ = blocks_.back().get();
      left_ = blockSize;
    }
    std::uint8_t* const copy = next_;
    std::memcpy(copy, key.data(), length);
    next_ += length;
    left_ -= length;
    return copy;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint8_t* next_ = nullptr;
  std::size_t left_ = 0;
};

int CompareKeys(const KeyedItem& a, const KeyedItem& b) {
  if (a.Head != b.Head) return a.Head < b.Head ? -1 : 1;
  const int order = std::memcmp(a.Key, b.Key, std::min(a.Length, b.Length));
  if (order != 0) return order;
  return (a.Length > b.Length) - (a.Length < b.Length);
}

}  // namespace

std::int32_t QORCompareNames(const QORCollator& collator, std::u16string_view a,
                             std::u16string_view b) {
  if (a == b) return 0;
  return collator.Compare(a, b);
}

void QORSort::Sort(QORItemCompare compare, const void* context) {
  const auto n = static_cast<std::size_t>(std::max(ElementCount, 0));
  auto scratch = std::make_unique_for_overwrite<QORDirTreeItem*[]>(n);
  QORDirTreeItem** const sorted =
      QORRunMergeSort(Elements.get(), scratch.get(), n,
                      [compare, context](const QORDirTreeItem* a, const QORDirTreeItem* b) {
                        return compare(context, a, b);
                      });
  if (sorted == scratch.get()) Elements = std::move(scratch);
  FillCount = 0;
}

void QORSort::Release() {
  Elements.reset();
  ElementCount = 0;
  FillCount = 0;
}

QORDirTree::~QORDirTree() {
  ClearTree();
  Sorted.Release();
}

void QORDirTree::ClearTree() {
  while (QORDirTreeItem* const item = LastItem) {
    Sorted.Release();
    --ItemCount;
    if (QORDirTreeItem* const partner = item->Partner) {
      partner->Partner = nullptr;
      item->Partner = nullptr;
    }
    LastItem = item->PrevItem;
    if (LastItem != nullptr) {
      LastItem->NextItem = nullptr;
    } else {
      FirstItem = nullptr;
    }
    delete item;  // the snapshot owns its items
  }
}

void QORDirTree::AppendItem(std::unique_ptr<QORDirTreeItem> owned) {
  QORDirTreeItem* const item = owned.release();
  item->OwnerTree = this;
  item->Partner = nullptr;
  item->NextItem = nullptr;
  item->PrevItem = LastItem;
  if (LastItem != nullptr) {
    LastItem->NextItem = item;
  } else {
    FirstItem = item;
  }
  LastItem = item;
  Sorted.Release();
  ++ItemCount;
}

void QORDirTree::SortItems(bool caseSensitive) {
  if (ItemCount <= 0) return;
  Sorted.Release();
  Sorted.Elements = std::make_unique_for_overwrite<QORDirTreeItem*[]>(ItemCount);
  Sorted.ElementCount = ItemCount;
  for (QORDirTreeItem* item = FirstItem; item != nullptr && Sorted.FillCount < Sorted.ElementCount;
       item = item->NextItem) {
    Sorted.Elements[Sorted.FillCount++] = item;
  }
  CaseSensitiveOrder = caseSensitive ? 1 : 0;
  const QORCollator& collator = UseCollator(caseSensitive);

  const auto n = static_cast<std::size_t>(Sorted.FillCount);
  KeyArena arena;
  std::vector<KeyedItem> keyed;
  keyed.reserve(n);
  std::string key;
  for (std::size_t i = 0; i < n; ++i) {
    QORDirTreeItem* const item = Sorted.Elements[i];
    collator.SortKey(item->RelativeName, &key);
    keyed.push_back({KeyHead(key), arena.Copy(key), static_cast<std::uint32_t>(key.size()), item});
  }
  auto scratch = std::make_unique_for_overwrite<KeyedItem[]>(n);
  const KeyedItem* const sorted = QORRunMergeSort(keyed.data(), scratch.get(), n, CompareKeys);
  for (std::size_t i = 0; i < n; ++i) Sorted.Elements[i] = sorted[i].Item;
  Sorted.FillCount = 0;
}

std::int32_t QORDirTree::CompareNames(const QORDirTreeItem& a, const QORDirTreeItem& b) const {
  return QORCompareNames(UseCollator(CaseSensitiveOrder != 0), a.RelativeName, b.RelativeName);
}

bool QORDirTree::SameName(const QORDirTreeItem& a, const QORDirTreeItem& b) const {
  return UseCollator(CaseSensitiveOrder != 0).SameName(a.RelativeName, b.RelativeName);
}

const QORCollator& QORDirTree::UseCollator(bool caseSensitive) const {
  if (collator_ == nullptr || collator_->CaseSensitive() != caseSensitive) {
    collator_ = std::make_unique<QORCollator>(caseSensitive);
  }
  return *collator_;
}
