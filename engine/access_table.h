// Who may use the entries of a snapshot: each distinct combination of
// permission bits, owner, group and access control lists is kept once, and
// an item holds its number. A tree has few of them, so an item pays a few
// bits, not the lists themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fs/entry_metadata.h"

struct QORAccess {
  std::uint32_t Mode = 0;  // permission bits with set-user-ID, set-group-ID and sticky
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
  std::uint32_t Lists = 0;  // number of its access control lists in the table; 0: none

  friend bool operator==(const QORAccess&, const QORAccess&) = default;
};

class QORAccessTable {
 public:
  // Numbers fit the 24 bits an item keeps for them.
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kLimit = (1u << 24) - 1;

  // The number of this combination, added when new; kUnknown once the table
  // is full (an entry without a number is never found different).
  std::uint32_t Add(std::uint32_t mode, std::uint32_t owner, std::uint32_t group,
                    const QORAccessControl& lists);
  // The combination of a number other than kUnknown.
  const QORAccess& Get(std::uint32_t number) const { return entries_[number - 1]; }
  const QORAccessControl& Lists(const QORAccess& access) const {
    return lists_[access.Lists - 1];
  }
  void Clear();
  std::size_t MemoryHeld() const;

 private:
  struct Hash {
    std::size_t operator()(const QORAccess& a) const {
      return (std::size_t{a.Mode} << 40) ^ (std::size_t{a.Owner} << 20) ^ a.Group ^
             (std::size_t{a.Lists} << 52);
    }
  };
  struct ListsHash {
    std::size_t operator()(const QORAccessControl& l) const {
      return std::hash<std::string>{}(l.Access) ^ (std::hash<std::string>{}(l.Inherited) << 1);
    }
  };

  std::vector<QORAccess> entries_;
  std::unordered_map<QORAccess, std::uint32_t, Hash> numbers_;
  std::vector<QORAccessControl> lists_;
  std::unordered_map<QORAccessControl, std::uint32_t, ListsHash> listNumbers_;
  std::uint32_t last_ = kUnknown;  // the number given last: neighbours mostly share one
};
