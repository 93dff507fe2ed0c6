// In-memory snapshot of a directory tree: one item per entry below the root,
// kept in the order of discovery and, after a sort, in name order.
//
// An item holds its own name only (one path component) and the index of the
// directory item that holds it; a relative name is rebuilt from those links
// when it is needed (RelativeName, QORNameBuilder). Items and names live in
// large blocks owned by the snapshot and never move, so the Partner links
// between two snapshots stay valid while neither changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access_table.h"
#include "platform/collation.h"

class QORDirTree;

// The parent of an item that lies directly in the root.
inline constexpr std::uint32_t kQORNoParent = 0xFFFFFFFFu;

struct QORDirTreeItem {
  // Comparison result: null = act on it, this = equal on both sides, an item of
  // the other snapshot = matched, verdict pending (only during a comparison).
  QORDirTreeItem* Partner = nullptr;
  std::uint64_t StoredTime = 0;  // Windows file time (TimeIsFileTime 1) or packed DOS time
  std::uint64_t FileSize = 0;
  std::uint32_t Parent = kQORNoParent;  // index of the directory item that holds it
  std::uint32_t NameStart = 0;          // where its name lies in the snapshot's name store
  std::uint16_t NameLength = 0;         // in code units
  std::uint16_t Attributes = 0;  // the platform's attribute bits as found (all below 0x10000)
  // Who may use the entry: its number in the snapshot's Access table
  // (QORAccessTable::kUnknown when not known).
  std::uint32_t Access : 24 = 0;
  std::uint32_t TimeIsFileTime : 1 = 1;
  // A master item that the comparison found equal but for who may use it:
  // the mirror entry keeps its data and gets the master's access.
  std::uint32_t AccessDiffers : 1 = 0;
  // 1 on a mirror item without partner whose master counterpart, of the same
  // kind, differs: the copy pass replaces it in one step, so the removal
  // pass leaves it (a failed copy leaves the old version in place).
  std::uint32_t Replaced : 1 = 0;
  // 1 on a directory with an entry below it that the exclusions left out of
  // the snapshot: the removal pass leaves it, since it is not empty.
  std::uint32_t HoldsExcluded : 1 = 0;

  std::uint64_t Size() const { return FileSize; }
  std::uint32_t SizeLow() const { return static_cast<std::uint32_t>(FileSize); }
  std::uint32_t SizeHigh() const { return static_cast<std::uint32_t>(FileSize >> 32); }
  bool IsDirectory() const { return (Attributes & 0x10) != 0; }
};

// Three-way comparison of two items for QORSort::Sort.
using QORItemCompare = std::int32_t (*)(const void* context, const QORDirTreeItem* a,
                                        const QORDirTreeItem* b);

class QORSort {
 public:
  // Sorts Elements[0, ElementCount): runs of four, then the bottom-up merge.
  void Sort(QORItemCompare compare, const void* context);
  void Release();

  std::int32_t ElementCount = 0;
  std::int32_t FillCount = 0;
  std::unique_ptr<QORDirTreeItem*[]> Elements;
};

class QORDirTree {
 public:
  QORDirTree();
  ~QORDirTree();
  QORDirTree(const QORDirTree&) = delete;
  QORDirTree& operator=(const QORDirTree&) = delete;

  // Removes every item; items of the other snapshot paired with one of them
  // lose their partner.
  void ClearTree();
  // Adds an item named name (one component, at most 65535 code units) below
  // the directory item with index parent, or below the root for kQORNoParent;
  // parent must have been added before. Gives the new item, whose other
  // members are the caller's to fill. Releases Sorted.
  QORDirTreeItem& AppendItem(std::uint32_t parent, std::u16string_view name);

  QORDirTreeItem& Item(std::uint32_t index) {
    return blocks_[index >> kItemBlockBits][index & (kItemBlockSize - 1)];
  }
  const QORDirTreeItem& Item(std::uint32_t index) const {
    return blocks_[index >> kItemBlockBits][index & (kItemBlockSize - 1)];
  }
  // The index of an item of this tree (slow: for occasional use).
  std::uint32_t IndexOf(const QORDirTreeItem& item) const;
  // The item's own name.
  std::u16string_view Name(const QORDirTreeItem& item) const {
    return {
        names_[item.NameStart >> kNameBlockBits].get() + (item.NameStart & (kNameBlockSize - 1)),
        item.NameLength};
  }
  // The item's relative name (its directories' names and its own, joined by
  // single separators), built in *buffer.
  std::u16string_view RelativeName(const QORDirTreeItem& item, std::u16string* buffer) const;

  // Fills Sorted in name order: every directory's entries are sorted by their
  // own names and follow the directory, each with its contents, which is the
  // order of CompareNames on the relative names. Collation keys exist for one
  // directory's entries at a time.
  void SortItems(bool caseSensitive);
  // Order of two relative names under CaseSensitiveOrder: a total order, 0
  // only for the same text. Names that differ only in case are adjacent in it,
  // in code-unit order, when the order ignores case.
  std::int32_t CompareNames(std::u16string_view a, std::u16string_view b) const;
  // True when the two relative names name the same entry under CaseSensitiveOrder.
  bool SameName(std::u16string_view a, std::u16string_view b) const;
  // The collator of the last sort; null before the first sort.
  const QORCollator* Collator() const { return collator_.get(); }

  // Bytes held by the items and names (for the benchmarks).
  std::size_t MemoryHeld() const;

  std::int32_t ItemCount = 0;
  std::uint8_t CaseSensitiveOrder = 0;
  QORSort Sorted;
  // Who may use the entries (numbered in the items' Access).
  QORAccessTable Access;
  // The regular files with more than one name, each with the file it is: the
  // copy gives the names of one file in the master one file in the mirror.
  struct LinkedFile {
    std::uint32_t Index;  // of the item
    std::uint64_t Device;
    std::uint64_t Inode;
  };
  std::vector<LinkedFile> LinkedFiles;

 private:
  static constexpr unsigned kItemBlockBits = 12;
  static constexpr std::uint32_t kItemBlockSize = 1u << kItemBlockBits;
  static constexpr unsigned kNameBlockBits = 16;
  static constexpr std::uint32_t kNameBlockSize = 1u << kNameBlockBits;

  // Made on first use and again when the case rule changes.
  const QORCollator& UseCollator(bool caseSensitive) const;
  // The whole snapshot sorted by the relative names' collation keys.
  void SortByRelativeNames(const QORCollator& collator);

  std::vector<std::unique_ptr<QORDirTreeItem[]>> blocks_;
  std::vector<std::unique_ptr<char16_t[]>> names_;
  std::uint32_t nameEnd_ = 0;  // next free code unit in the last name block
  mutable std::unique_ptr<QORCollator> collator_;
};

// Builds the relative names of one snapshot's items, each after a fixed
// prefix (a root, or nothing). An item in the same directory as the one
// before costs a copy of its own name.
class QORNameBuilder {
 public:
  explicit QORNameBuilder(const QORDirTree& tree, std::u16string_view prefix = {});

  // prefix + the item's relative name; valid until the next call.
  std::u16string_view Path(const QORDirTreeItem& item);
  // The item's relative name alone; valid until the next call.
  std::u16string_view RelativeName(const QORDirTreeItem& item) {
    return Path(item).substr(prefixLength_);
  }

 private:
  const QORDirTree& tree_;
  std::u16string path_;  // prefix, then the directory's relative name and a separator
  std::size_t prefixLength_;
  std::size_t directoryLength_;
  std::uint32_t directory_ = kQORNoParent;  // whose name path_ holds
};

// Order of two names under a collator, with a fast answer for equal texts.
std::int32_t QORCompareNames(const QORCollator& collator, std::u16string_view a,
                             std::u16string_view b);
