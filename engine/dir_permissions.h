// Mirror directories whose permission bits a pass changes for a while: one
// the owner may not write or search is opened up while the pass creates or
// deletes in it, and every directory listed here gets its final bits when the
// pass ends, also when it ends early or is cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QORDirPermissions {
 public:
  QORDirPermissions() = default;
  ~QORDirPermissions() { SetFinalBits(); }
  QORDirPermissions(const QORDirPermissions&) = delete;
  QORDirPermissions& operator=(const QORDirPermissions&) = delete;

  // Gives the owner write and search rights on the directory at path when it
  // lacks one of them (which stops even the owner from changing its entries).
  // True when it did; the directory then gets finalBits at the end, or its
  // old bits when there are none. path must not lead through a link.
  bool OpenUp(std::u16string_view path, std::optional<std::uint32_t> finalBits);
  // The directory at path gets bits at the end.
  void SetAtEnd(std::u16string_view path, std::uint32_t bits);
  // Sets every directory's final bits, those deeper down first, so that a
  // directory that shuts its owner out is set after its contents. A directory
  // that is gone by then is left out.
  void SetFinalBits();

 private:
  struct Pending {
    std::u16string Path;
    std::uint32_t Bits;
  };
  std::vector<Pending> pending_;
};
