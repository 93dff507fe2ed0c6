/*
 * Finds the log's state folder from XDG_STATE_HOME or the home folder, creates it level by level
 * with mode 0700, and turns errno into text for the failure reasons.
 */
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs/path.h"
#include "platform/name_conversion.h"
#include "window/log_location.h"

namespace {

std::string Variable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Variable("HOME");
  if (!home.empty()) return home;
  // With HOME unset or empty, the user database entry of the real user ID gives the home folder.
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  return home;
}

}  // namespace

std::u16string QORLogStateFolder() {
  std::string state = Variable("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') {  // a relative value is to be ignored
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    state = home + "/.local/state";
  }
  // With HOME=/home/u and no usable XDG_STATE_HOME this gives /home/u/.local/state/qormirror plus
  // a trailing separator.
  return QORAddBackslash(QORFromNativeName(state + "/qormirror"));
}

bool QORMakePrivateFolders(std::u16string_view folder, std::u16string& why) {
  const std::string path = QORToNativeName(folder);
  // Each prefix that ends before a separator, then the whole path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    // Searching from 1 skips the root's '/': for "/a/b" the prefixes are "/a" then "/a/b". A level
    // that exists already (EEXIST) is passed over.
    const std::string prefix = path.substr(0, end);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      why = QORLastErrorText();
      return false;
    }
    if (end == std::string::npos) break;
  }
  struct stat status {};
  // EEXIST also comes from an existing file, so only this stat and the directory test decide.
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

std::u16string QORLastErrorText() {
  // errno is read once, before another call could change it.
  const int error = errno;
  return QORFromNativeName(strerror(error));
}
