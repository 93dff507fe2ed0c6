/*
 * Interns access descriptions. Each distinct combination of mode, owner, group and list number
 * gets a number counting from 1, and each non-empty access-control list gets its own number from
 * 1, with 0 meaning no lists. Repeated input gets its earlier number back, and Clear empties both
 * tables.
 */
#include "engine/access_table.h"

std::uint32_t QORAccessTable::Add(std::uint32_t mode, std::uint32_t owner, std::uint32_t group,
                                  const QORAccessControl& lists) {
  QORAccess access{mode, owner, group, 0};
  if (!lists.Empty()) {
    // The candidate number is the current size plus one, and it is kept only when try_emplace adds
    // the lists.
    const auto [found, added] =
        listNumbers_.try_emplace(lists, static_cast<std::uint32_t>(lists_.size() + 1));
    if (added) lists_.push_back(lists);
    access.Lists = found->second;
  }
  // last_ holds the most recent result, so a run of identical calls skips the map lookup.
  if (last_ != kUnknown && Get(last_) == access) return last_;
  if (const auto found = numbers_.find(access); found != numbers_.end()) {
    return last_ = found->second;
  }
  // Once kLimit entries exist, a new combination gets kUnknown and nothing is stored.
  if (entries_.size() >= kLimit) return kUnknown;
  entries_.push_back(access);
  last_ = static_cast<std::uint32_t>(entries_.size());
  numbers_.emplace(access, last_);
  return last_;
}

void QORAccessTable::Clear() {
  entries_.clear();
  numbers_.clear();
  lists_.clear();
  listNumbers_.clear();
  last_ = kUnknown;
}

// Estimates the bytes held: vector capacities, plus the key and three pointers for each map entry,
// plus two bytes per element of each list's capacity.
std::size_t QORAccessTable::MemoryHeld() const {
  std::size_t bytes = entries_.capacity() * sizeof(QORAccess) +
                      numbers_.size() * (sizeof(QORAccess) + 3 * sizeof(void*)) +
                      lists_.capacity() * sizeof(QORAccessControl);
  for (const QORAccessControl& lists : lists_) {
    bytes += 2 * (lists.Access.capacity() + lists.Inherited.capacity());
  }
  return bytes;
}
