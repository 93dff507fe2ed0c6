#include "platform/volume.h"

#include <string>

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool QORIsFatFileSystem(std::u16string_view fileSystemName) {
  std::string name;
  for (const char16_t unit : fileSystemName) {
    if (unit >= 0x80) return false;
    name.push_back(LowerAscii(static_cast<char>(unit)));
  }
  // "fat", "fat16", "fat32" as other hosts name them, and FAT behind FUSE;
  // exFAT is not FAT here.
  return name == "vfat" || name == "msdos" || name.starts_with("fat") || name == "fuse.fusefat";
}
