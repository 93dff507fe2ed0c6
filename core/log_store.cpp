#include "core/log_store.h"

#include <limits>
#include <memory>

QORListItems::~QORListItems() { ClearLines(); }

void QORListItems::AddLine(std::u16string_view text, std::int32_t color) {
  // Line numbers are 32-bit keys; a line past the last number could not be counted.
  if (count_ == std::numeric_limits<std::uint32_t>::max()) return;
  auto line = std::make_unique<QORListItemsData>(QORListItemsData{std::u16string(text), color});
  index_.Insert(count_, line.get());
  line.release();  // now owned through the index
  ++count_;
}

const QORListItemsData* QORListItems::GetLine(std::uint32_t number) const {
  if (number >= count_) return nullptr;
  return static_cast<const QORListItemsData*>(index_.Lookup(number));
}

void QORListItems::ClearLines() {
  for (std::uint32_t number = 0; number < count_; ++number) {
    delete static_cast<QORListItemsData*>(index_.Lookup(number));
  }
  index_.Reset();
  count_ = 0;
}
