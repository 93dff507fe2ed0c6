/*
 * Stores a snapshot's items and names in fixed-size blocks and puts the items in name order.
 * AppendItem adds items parents first; RelativeName and QORNameBuilder rebuild paths by walking
 * Parent links upward. SortItems groups entries by the directory holding them with a counting
 * sort, orders each group by collation keys of single names kept in a KeyArena, and walks the tree
 * depth first to fill Sorted. Entries the collator ties, and collators without collation data,
 * fall back to keys of whole relative names. The collator is made lazily and reused by
 * CompareNames and SameName.
 */
#include "engine/dir_tree.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/run_merge_sort.h"

static_assert(sizeof(QORDirTreeItem) == 40, "an item of a snapshot of millions must stay small");
#include "fs/path.h"

namespace {

// One item with a collation key. The key's first bytes are kept inline as a
// big-endian number: most comparisons end there, without touching the key.
struct KeyedItem {
  std::uint64_t Head;
  const std::uint8_t* Key;
  std::uint32_t Length;
  // The item's index in the tree, used to fill Sorted once the keys are ordered.
  std::uint32_t Index;
};

// The first eight bytes of key, zero-padded, so that comparing two heads as
// numbers orders them as comparing the keys' first bytes does.
std::uint64_t KeyHead(const std::string& key) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < sizeof head; ++i) {
    // Each byte shifts in at the bottom, so the first byte ends up highest; a two-byte key 0x61
    // 0x62 gives 0x6162000000000000, and equal heads leave the rest to CompareKeys.
    head = (head << 8) | (i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0);
  }
  return head;
}

// Holds keys back to back in large blocks, so a key costs its bytes and no
// allocation of its own. Reset keeps the first block for the next keys.
class KeyArena {
 public:
  const std::uint8_t* Copy(const std::string& key) {
    const std::size_t length = key.size();
    // A key that does not fit in what is left of the current block goes to the start of the next
    // one; the old block's tail stays unused.
    if (length > left_) {
      if (used_ == blocks_.size()) {
        // A new block holds 65536 bytes, or the key's length when that is larger, so the key
        // always fits.
        const std::size_t blockSize = std::max(kBlockSize, length);
        blocks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(blockSize), blockSize});
      }
      Block& block = blocks_[used_++];
      // A block kept by Reset can be shorter than a long key; it is replaced by one of exactly
      // that length.
      if (block.Size < length) {
        block = {std::make_unique_for_overwrite<std::uint8_t[]>(length), length};
      }
      next_ = block.Bytes.get();
      left_ = block.Size;
    }
    std::uint8_t* const copy = next_;
    std::memcpy(copy, key.data(), length);
    next_ += length;
    left_ -= length;
    return copy;
  }

  void Reset() {
    // Only the first block survives, and every key copied before becomes invalid, so the
    // KeyedItems pointing at them must be done with first.
    blocks_.resize(std::min<std::size_t>(blocks_.size(), 1));
    used_ = 0;
    // With nothing left, the next Copy takes block 0 and writes from its start.
    left_ = 0;
  }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> Bytes;
    std::size_t Size;
  };
  static constexpr std::size_t kBlockSize = std::size_t{1} << 16;
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // blocks in use
  std::uint8_t* next_ = nullptr;
  std::size_t left_ = 0;
};

int CompareKeys(const KeyedItem& a, const KeyedItem& b) {
  // Different heads settle the order on the first eight bytes alone; equal heads fall through to
  // memcmp, which compares those bytes again and then the rest.
  if (a.Head != b.Head) return a.Head < b.Head ? -1 : 1;
  const int order = std::memcmp(a.Key, b.Key, std::min(a.Length, b.Length));
  if (order != 0) return order;
  // With equal common bytes the shorter key comes first: a nine-byte key sorts before a ten-byte
  // key that starts with it.
  return (a.Length > b.Length) - (a.Length < b.Length);
}

// Slot of a directory in the grouping of entries by directory: 0 for the root.
std::uint32_t SlotOf(std::uint32_t parent) { return parent == kQORNoParent ? 0 : parent + 1; }

}  // namespace

std::int32_t QORCompareNames(const QORCollator& collator, std::u16string_view a,
                             std::u16string_view b) {
  // Identical texts skip the collator; for different texts its answer is returned as it is.
  if (a == b) return 0;
  return collator.Compare(a, b);
}

void QORSort::Sort(QORItemCompare compare, const void* context) {
  // A negative ElementCount sorts nothing.
  const auto n = static_cast<std::size_t>(std::max(ElementCount, 0));
  auto scratch = std::make_unique_for_overwrite<QORDirTreeItem*[]>(n);
  QORDirTreeItem** const sorted =
      QORRunMergeSort(Elements.get(), scratch.get(), n,
                      [compare, context](const QORDirTreeItem* a, const QORDirTreeItem* b) {
                        return compare(context, a, b);
                      });
  // QORRunMergeSort returns whichever of the two arrays holds the result; when that is scratch it
  // becomes Elements and the old array is freed.
  if (sorted == scratch.get()) Elements = std::move(scratch);
  FillCount = 0;
}

void QORSort::Release() {
  Elements.reset();
  ElementCount = 0;
  FillCount = 0;
}

QORDirTree::QORDirTree() = default;

QORDirTree::~QORDirTree() { ClearTree(); }

void QORDirTree::ClearTree() {
  Sorted.Release();
  // Partners in the other snapshot point into this tree's blocks, which are freed below, so their
  // links are cleared first; an item that is its own partner needs nothing.
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(ItemCount); ++i) {
    QORDirTreeItem& item = Item(i);
    if (item.Partner != nullptr && item.Partner != &item) item.Partner->Partner = nullptr;
  }
  ItemCount = 0;
  blocks_.clear();
  names_.clear();
  nameEnd_ = 0;
  Access.Clear();
  LinkedFiles.clear();
}

QORDirTreeItem& QORDirTree::AppendItem(std::uint32_t parent, std::u16string_view name) {
  const auto index = static_cast<std::uint32_t>(ItemCount);
  // Parents must come before their entries, so every Parent names an existing item and the upward
  // walks in RelativeName end.
  if (parent != kQORNoParent && parent >= index) {
    throw std::invalid_argument("the parent of an item must come before it");
  }
  // NameLength holds only 16 bits.
  if (name.size() > 0xFFFF) throw std::length_error("name too long for a snapshot item");
  // Keeps every index, and every index + 1 used as a slot in SortItems, below kQORNoParent.
  if (index == kQORNoParent - 1) throw std::length_error("too many items for a snapshot");
  const auto length = static_cast<std::uint32_t>(name.size());
  // A name never spans two blocks: when it does not fit, a new 65536-unit block starts and the
  // rest of the old one stays unused.
  if (names_.empty() || nameEnd_ + length > kNameBlockSize) {
    // NameStart puts the block number above 16 bits of offset, so 32 bits allow 65536 name blocks
    // at most.
    if (names_.size() == (std::size_t{1} << (32 - kNameBlockBits))) {
      throw std::length_error("too many names for a snapshot");
    }
    names_.push_back(std::make_unique_for_overwrite<char16_t[]>(kNameBlockSize));
    nameEnd_ = 0;
  }
  // A block of 4096 items starts at each index that is a multiple of 4096; index 4096 opens block
  // 1 at position 0.
  if ((index & (kItemBlockSize - 1)) == 0) {
    blocks_.push_back(std::make_unique<QORDirTreeItem[]>(kItemBlockSize));
  }
  std::copy(name.begin(), name.end(), names_.back().get() + nameEnd_);

  QORDirTreeItem& item = Item(index);
  item = QORDirTreeItem{};
  item.Parent = parent;
  // Name block 1 with the name starting at offset 10 gives NameStart 0x1000A.
  item.NameStart = static_cast<std::uint32_t>((names_.size() - 1) << kNameBlockBits) | nameEnd_;
  item.NameLength = static_cast<std::uint16_t>(length);
  nameEnd_ += length;
  ++ItemCount;
  // Any earlier order is void once the set of items changes.
  Sorted.Release();
  return item;
}

std::uint32_t QORDirTree::IndexOf(const QORDirTreeItem& item) const {
  // A linear search over the blocks, comparing the address against each block's range.
  for (std::size_t block = 0; block < blocks_.size(); ++block) {
    const QORDirTreeItem* const first = blocks_[block].get();
    if (&item >= first && &item < first + kItemBlockSize) {
      return static_cast<std::uint32_t>(block * kItemBlockSize +
                                        static_cast<std::size_t>(&item - first));
    }
  }
  throw std::invalid_argument("the item is not in this tree");
}

std::u16string_view QORDirTree::RelativeName(const QORDirTreeItem& item,
                                             std::u16string* buffer) const {
  // First the length: each ancestor adds its name and one separator, so "a/bc/d" gives 1 + (2 + 1)
  // + (1 + 1) = 6.
  std::size_t length = item.NameLength;
  for (std::uint32_t p = item.Parent; p != kQORNoParent; p = Item(p).Parent) {
    length += 1 + Item(p).NameLength;
  }
  buffer->resize(length);
  // Filled from the end: the item's name, then each directory's before it.
  char16_t* end = buffer->data() + length;
  const QORDirTreeItem* current = &item;
  for (;;) {
    const std::u16string_view name = Name(*current);
    end -= name.size();
    std::copy(name.begin(), name.end(), end);
    if (current->Parent == kQORNoParent) break;
    *--end = kQORPathSeparator;
    current = &Item(current->Parent);
  }
  // The view points into *buffer and lasts only while the buffer is unchanged.
  return *buffer;
}

std::size_t QORDirTree::MemoryHeld() const {
  // Counts whole blocks as they are allocated, including unused parts of the last ones.
  return blocks_.size() * kItemBlockSize * sizeof(QORDirTreeItem) +
         names_.size() * kNameBlockSize * sizeof(char16_t) +
         static_cast<std::size_t>(Sorted.ElementCount) * sizeof(QORDirTreeItem*) +
         Access.MemoryHeld() + LinkedFiles.capacity() * sizeof(LinkedFile);
}

void QORDirTree::SortItems(bool caseSensitive) {
  Sorted.Release();
  // The case rule is recorded even for an empty tree, so CompareNames and SameName use it.
  CaseSensitiveOrder = caseSensitive ? 1 : 0;
  if (ItemCount <= 0) return;
  const QORCollator& collator = UseCollator(caseSensitive);
  const auto n = static_cast<std::uint32_t>(ItemCount);
  Sorted.Elements = std::make_unique_for_overwrite<QORDirTreeItem*[]>(n);
  Sorted.ElementCount = ItemCount;
  if (!collator.HasCollation()) {
    // Without collation data the order is that of the code units of whole
    // names, which does not keep a directory's contents together.
    SortByRelativeNames(collator);
    return;
  }

  // The entries grouped by the directory that holds them (a stable counting
  // sort): after it, the entries of the directory in slot s are
  // order[s == 0 ? 0 : end[s - 1], end[s]).
  std::vector<std::uint32_t> end(static_cast<std::size_t>(n) + 1, 0);
  // end[slot + 1] counts the entries of each slot; since parents come first, no item's parent is
  // the last item and every slot is below n.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t slot = SlotOf(Item(i).Parent);
    if (slot < n) ++end[slot + 1];
  }
  // After the running sums, end[s] is where slot s's group begins; the placement below advances it
  // to where the group ends. Counts 2 and 1 give end 0, 2, 3, and then 2, 3 after placement.
  for (std::uint32_t s = 1; s <= n; ++s) end[s] += end[s - 1];
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[end[SlotOf(Item(i).Parent)]++] = i;
  // A group begins where the previous slot's group ends.
  const auto groupBegin = [&end](std::uint32_t slot) { return slot == 0 ? 0 : end[slot - 1]; };

  // Each directory's entries by their own names. Entries whose names the
  // collator finds equal (canonically equivalent spellings; ignoring case,
  // also names that differ in case) are marked: their order, and that of
  // everything below them, is settled on the whole relative names.
  std::vector<std::uint8_t> tiedWithNext(n, 0);
  KeyArena arena;
  std::vector<KeyedItem> keyed;
  std::string key;
  for (std::uint32_t slot = 0; slot <= n; ++slot) {
    const std::uint32_t begin = groupBegin(slot);
    const std::uint32_t groupEnd = end[slot];
    // A group of zero or one entry is already in order.
    if (groupEnd - begin < 2) continue;
    keyed.clear();
    // The previous group's keys are no longer needed, so the arena is reused.
    arena.Reset();
    for (std::uint32_t k = begin; k < groupEnd; ++k) {
      collator.ComponentKey(Name(Item(order[k])), &key);
      keyed.push_back(
          {KeyHead(key), arena.Copy(key), static_cast<std::uint32_t>(key.size()), order[k]});
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const KeyedItem& a, const KeyedItem& b) { return CompareKeys(a, b) < 0; });
    for (std::uint32_t k = begin; k < groupEnd; ++k) {
      const KeyedItem& entry = keyed[k - begin];
      order[k] = entry.Index;
      // Marks an entry whose key equals the next entry's; a run of marks ends on the first
      // unmarked entry, which also belongs to the run.
      if (k + 1 < groupEnd && CompareKeys(entry, keyed[k + 1 - begin]) == 0) tiedWithNext[k] = 1;
    }
  }

  // Depth first: each entry, then what lies below it.
  struct Frame {
    std::uint32_t Next;
    std::uint32_t End;
  };
  std::vector<Frame> stack;
  // Starts with slot 0, the entries directly in the root.
  stack.push_back({groupBegin(0), end[0]});
  std::uint32_t filled = 0;
  std::vector<std::uint32_t> below;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.Next == frame.End) {
      stack.pop_back();
      continue;
    }
    if (tiedWithNext[frame.Next] != 0) {
      // The tied entries and everything below them, in the order of their
      // whole relative names.
      below.clear();
      do {
        below.push_back(order[frame.Next]);
      } while (tiedWithNext[frame.Next++] != 0);
      // below grows while it is walked, so the contents at every depth are gathered; a file's slot
      // group is empty and adds nothing.
      for (std::size_t k = 0; k < below.size(); ++k) {
        const std::uint32_t slot = below[k] + 1;
        below.insert(below.end(), order.begin() + groupBegin(slot), order.begin() + end[slot]);
      }
      std::vector<KeyedItem> tied;
      std::u16string name;
      for (const std::uint32_t index : below) {
        // Whole relative names order the tied entries and all their contents together, which one
        // name at a time could not.
        collator.SortKey(RelativeName(Item(index), &name), &key);
        tied.push_back(
            {KeyHead(key), arena.Copy(key), static_cast<std::uint32_t>(key.size()), index});
      }
      std::sort(tied.begin(), tied.end(),
                [](const KeyedItem& a, const KeyedItem& b) { return CompareKeys(a, b) < 0; });
      for (const KeyedItem& entry : tied) Sorted.Elements[filled++] = &Item(entry.Index);
      // The run's keys are dropped before the next run reuses the arena.
      arena.Reset();
      continue;
    }
    const std::uint32_t index = order[frame.Next++];
    Sorted.Elements[filled++] = &Item(index);
    const std::uint32_t slot = index + 1;
    // A directory with entries pushes its group, so its contents follow it before its next
    // sibling.
    if (end[slot] > groupBegin(slot)) stack.push_back({groupBegin(slot), end[slot]});
  }
  Sorted.FillCount = 0;
}

void QORDirTree::SortByRelativeNames(const QORCollator& collator) {
  const auto n = static_cast<std::uint32_t>(ItemCount);
  KeyArena arena;
  std::vector<KeyedItem> keyed;
  keyed.reserve(n);
  std::string key;
  std::u16string name;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Each item's whole relative name is built and keyed; its arena copy stays valid until the
    // sort below is done.
    collator.SortKey(RelativeName(Item(i), &name), &key);
    keyed.push_back({KeyHead(key), arena.Copy(key), static_cast<std::uint32_t>(key.size()), i});
  }
  auto scratch = std::make_unique_for_overwrite<KeyedItem[]>(n);
  // The run merge sort takes the three-way CompareKeys; sorted is keyed or scratch, whichever
  // holds the result.
  const KeyedItem* const sorted = QORRunMergeSort(keyed.data(), scratch.get(), n, CompareKeys);
  for (std::uint32_t i = 0; i < n; ++i) Sorted.Elements[i] = &Item(sorted[i].Index);
  Sorted.FillCount = 0;
}

std::int32_t QORDirTree::CompareNames(std::u16string_view a, std::u16string_view b) const {
  return QORCompareNames(UseCollator(CaseSensitiveOrder != 0), a, b);
}

bool QORDirTree::SameName(std::u16string_view a, std::u16string_view b) const {
  return UseCollator(CaseSensitiveOrder != 0).SameName(a, b);
}

const QORCollator& QORDirTree::UseCollator(bool caseSensitive) const {
  // A change of case rule replaces the collator, so a pointer from Collator() taken earlier no
  // longer points at a live collator.
  if (collator_ == nullptr || collator_->CaseSensitive() != caseSensitive) {
    collator_ = std::make_unique<QORCollator>(caseSensitive);
  }
  return *collator_;
}

QORNameBuilder::QORNameBuilder(const QORDirTree& tree, std::u16string_view prefix)
    : tree_(tree), path_(prefix), prefixLength_(prefix.size()), directoryLength_(prefix.size()) {}

std::u16string_view QORNameBuilder::Path(const QORDirTreeItem& item) {
  // path_ keeps the directory part from the previous call; only a change of directory rebuilds it,
  // otherwise just the item's own name is replaced.
  if (item.Parent != directory_) {
    path_.resize(prefixLength_);
    if (item.Parent != kQORNoParent) {
      std::u16string directory;
      path_.append(tree_.RelativeName(tree_.Item(item.Parent), &directory));
      // One separator between the directory's relative name and the item's name; root items get
      // none.
      path_.push_back(kQORPathSeparator);
    }
    directoryLength_ = path_.size();
    directory_ = item.Parent;
  }
  path_.resize(directoryLength_);
  path_.append(tree_.Name(item));
  return path_;
}
