// Where a master entry belongs in the mirror when the comparison paired one of
// its directories with a mirror directory spelled differently (names that
// differ only in case, when case is ignored): below the mirror's spelling, so
// a copy never makes a second directory beside the one the mirror has. Only
// directories spelled differently are recorded, so a mirror whose names are
// the master's costs nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class QORMirrorSpelling {
 public:
  void Clear() { spellings_.clear(); }
  bool Empty() const { return spellings_.empty(); }

  // The master directory masterName was paired with the mirror directory
  // mirrorName (both relative names). Nothing is kept when they are alike.
  void Record(std::u16string_view masterName, std::u16string_view mirrorName);
  // masterName with its longest recorded leading part (itself included) in the
  // mirror's spelling: a view of masterName, or of *buffer, which it fills.
  std::u16string_view MirrorName(std::u16string_view masterName, std::u16string* buffer) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const {
      return std::hash<std::u16string_view>{}(text);
    }
  };

  std::unordered_map<std::u16string, std::u16string, Hash, std::equal_to<>> spellings_;
};
