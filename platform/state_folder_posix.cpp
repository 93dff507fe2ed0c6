/*
 * Builds the XDG state and config folders from environment variables, with the home folder from
 * HOME or the user database as the fallback.
 */
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/name_conversion.h"
#include "platform/state_folder.h"

namespace {

std::string Variable(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Variable("HOME");
  // An empty HOME counts as unset.
  if (!home.empty()) return home;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  return home;
}

// $variable/qormirror/, or $HOME/underHome/qormirror/ when the variable holds
// no absolute path (a relative value is to be ignored).
std::u16string XdgFolder(const char* variable, const char* underHome) {
  std::string folder = Variable(variable);
  if (folder.empty() || folder.front() != '/') {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    // Example: with XDG_STATE_HOME unset and HOME=/home/u, this becomes "/home/u/.local/state",
    // and the result is "/home/u/.local/state/qormirror/".
    folder = home + underHome;
  }
  // QORFromNativeName keeps bytes that are not valid UTF-8, so they survive the conversion back to
  // a native name.
  return QORFromNativeName(folder + "/qormirror/");
}

}  // namespace

std::u16string QORStateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

std::u16string QORConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
