// In-memory snapshot of a directory tree: one item per entry below the root,
// kept in the order of discovery and, after a sort, in name order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/collation.h"
#include "platform/local_time.h"

class QORDirTree;

struct QORDirTreeItem {
  QORDirTreeItem* NextItem = nullptr;
  QORDirTreeItem* PrevItem = nullptr;
  QORDirTree* OwnerTree = nullptr;
  // Comparison result: null = act on it, this = equal on both sides, an item of
  // the other snapshot = matched, verdict pending (only during a comparison).
  QORDirTreeItem* Partner = nullptr;
  std::uint32_t Attributes = 0;
  std::uint64_t StoredTime = 0;  // Windows file time (TimeIsFileTime 1) or packed DOS time
  QORLocalTime LocalTime;        // all zero when the conversion failed
  std::uint32_t SizeLow = 0;
  std::uint32_t SizeHigh = 0;
  std::u16string RelativeName;  // names joined by single separators
  std::uint8_t TimeIsFileTime = 1;

  std::uint64_t Size() const { return (std::uint64_t{SizeHigh} << 32) | SizeLow; }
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
  QORDirTree() = default;
  ~QORDirTree();
  QORDirTree(const QORDirTree&) = delete;
  QORDirTree& operator=(const QORDirTree&) = delete;

  void ClearTree();
  // Takes ownership of item and links it at the end of the list.
  void AppendItem(std::unique_ptr<QORDirTreeItem> item);
  // Fills Sorted in the order of CompareNames. Each name's collation key is
  // computed once and the keys are compared bytewise, which gives the same
  // order as comparing the names; the keys are freed before it returns.
  void SortItems(bool caseSensitive);
  // Order of the two names under CaseSensitiveOrder: a total order, 0 only for
  // the same text. Names that differ only in case are adjacent in it, in
  // code-unit order, when the order ignores case.
  std::int32_t CompareNames(const QORDirTreeItem& a, const QORDirTreeItem& b) const;
  // True when the two items name the same entry under CaseSensitiveOrder.
  bool SameName(const QORDirTreeItem& a, const QORDirTreeItem& b) const;
  // The collator of the last sort; null before the first sort.
  const QORCollator* Collator() const { return collator_.get(); }

  std::int32_t ItemCount = 0;
  std::uint8_t CaseSensitiveOrder = 0;
  QORDirTreeItem* FirstItem = nullptr;
  QORDirTreeItem* LastItem = nullptr;
  QORSort Sorted;

 private:
  // Made on first use and again when the case rule changes.
  const QORCollator& UseCollator(bool caseSensitive) const;

  mutable std::unique_ptr<QORCollator> collator_;
};

// Order of two names under a collator, with a fast answer for equal texts.
std::int32_t QORCompareNames(const QORCollator& collator, std::u16string_view a,
                             std::u16string_view b);
