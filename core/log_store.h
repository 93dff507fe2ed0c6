// The log lines of the window, numbered in the order they were added and
// fetched by number in constant time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/tree_index.h"

struct QORListItemsData {
  std::u16string Text;
  std::int32_t Color = 0;  // 0x00BBGGRR
};

class QORListItems {
 public:
  QORListItems() = default;
  ~QORListItems();
  QORListItems(const QORListItems&) = delete;
  QORListItems& operator=(const QORListItems&) = delete;

  void AddLine(std::u16string_view text, std::int32_t color);
  // Null when number >= Count().
  const QORListItemsData* GetLine(std::uint32_t number) const;
  void ClearLines();
  std::uint32_t Count() const { return count_; }

 private:
  QORTreeIndexFixed index_;
  std::uint32_t count_ = 0;
};
