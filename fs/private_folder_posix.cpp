/*
 * Makes each missing folder along a path with mode 0700, one mkdir per separator-ended prefix,
 * then checks with stat that the whole path is a directory.
 */
#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "fs/private_folder.h"
#include "platform/name_conversion.h"
#include "platform/system_error.h"

bool QORMakePrivateFolders(std::u16string_view folder, std::u16string& why) {
  const std::string path = QORToNativeName(folder);
  // Each prefix that ends before a separator, then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // An existing entry passes even when it is a file: a later mkdir then fails, or for the last
    // part the stat below refuses it.
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      why = QORLastErrorText();
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    why = QORLastErrorText();
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    why = u"not a directory";
    return false;
  }
  return true;
}
