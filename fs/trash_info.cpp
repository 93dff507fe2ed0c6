// The .trashinfo text; the host's side of the trash is in trash_posix.cpp.
#include <cstdio>

#include "fs/trash.h"
#include "platform/name_conversion.h"

namespace {

// These bytes stay literal in Path=: ASCII letters, digits, "-._~" and '/', so that separators
// remain readable. Every other byte, UTF-8 included, is percent-encoded.
bool KeptAsItIs(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
         byte == '/';
}

}  // namespace

std::string QORTrashInfoText(std::u16string_view path, const QORLocalTime& deletion) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "[Trash Info]\nPath=";
  for (const char c : QORToNativeName(path)) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptAsItIs(byte)) {
      text.push_back(c);
    } else {
      text.push_back('%');
      // Each byte is written as its high nibble, then its low nibble, in upper case, so byte 0xC3
      // becomes "%C3" and a space becomes "%20".
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 0x0F]);
    }
  }
  char date[64];
  // Each field is zero-padded to its width, and no time zone is written.
  std::snprintf(date, sizeof date, "\nDeletionDate=%04u-%02u-%02uT%02u:%02u:%02u\n",
                unsigned{deletion.Year}, unsigned{deletion.Month}, unsigned{deletion.Day},
                unsigned{deletion.Hour}, unsigned{deletion.Minute}, unsigned{deletion.Second});
  return text.append(date);
}
