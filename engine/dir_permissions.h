// Mirror directories whose permission bits a pass changes for a while: one
// the owner may not write or search is opened up while the pass creates or
// deletes in it, and every directory listed here gets its final bits when the
// pass ends, also when it ends early or is cancelled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/dir_handle.h"

class QORDirPermissions {
 public:
  // root: the mirror root, where the relative names below start.
  explicit QORDirPermissions(std::shared_ptr<const QORDirHandle> root) : root_(std::move(root)) {}
  ~QORDirPermissions() { SetFinalBits(); }
  QORDirPermissions(const QORDirPermissions&) = delete;
  QORDirPermissions& operator=(const QORDirPermissions&) = delete;

  // Gives the owner write and search rights on the directory held by
  // directory (relativeName below the root) when it lacks one of them (which
  // stops even the owner from changing its entries). True when it did; the
  // directory then gets finalBits at the end, or its old bits when there are none.
  bool OpenUp(const QORDirHandle& directory, std::u16string_view relativeName,
              std::optional<std::uint32_t> finalBits);
  // The directory held by directory (relativeName below the root) gets bits at the end.
  void SetAtEnd(const QORDirHandle& directory, std::u16string_view relativeName,
                std::uint32_t bits);
  // Sets every directory's final bits, those deeper down first, so that a
  // directory that shuts its owner out is set after its contents. Each is
  // reached again from the root without following a link, and only the very
  // directory noted is changed; one that is gone by then is left out.
  void SetFinalBits();

 private:
  struct Pending {
    std::u16string RelativeName;
    std::uint64_t Device;
    std::uint64_t Inode;
    std::uint32_t Bits;
  };

  std::shared_ptr<const QORDirHandle> root_;
  std::vector<Pending> pending_;
};
