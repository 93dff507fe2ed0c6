/*
 * Keeps a chain of open directory handles from a root down to the directory found last, each link
 * holding the length of the name prefix it stands for. Find drops the links that are not prefixes
 * of the new name and opens the rest below the deepest kept link in one OpenBelow; FindMaking goes
 * one component at a time and calls make for each missing one. Calls in name order thus reopen
 * only the part that changed.
 */
#include "engine/directory_chain.h"

#include "fs/path.h"

QORDirectoryChain::QORDirectoryChain(Handle root) : links_{{0, std::move(root)}} {}

const QORDirectoryChain::Link& QORDirectoryChain::Keep(std::u16string_view directory) {
  // A link holds when its prefix matches and ends at a separator or at the name's end, so "ab" is
  // not taken as a parent of "abc".
  const auto holds = [&](std::size_t length) {
    return directory.size() >= length && directory.substr(0, length) == path_.substr(0, length) &&
           (directory.size() == length || directory[length] == kQORPathSeparator);
  };
  while (links_.size() > 1 && !holds(links_.back().Length)) links_.pop_back();
  path_.assign(directory);  // every link kept names a prefix of it
  return links_.back();
}

QORDirectoryChain::Reach QORDirectoryChain::Push(Reach reach, std::size_t length,
                                                 std::unique_ptr<QORDirHandle> opened,
                                                 Handle* handle) {
  // A failed open adds no link and leaves *handle as it was.
  if (reach != Reach::Opened) return reach;
  links_.push_back({length, std::move(opened)});
  *handle = links_.back().Directory;
  return reach;
}

QORDirectoryChain::Reach QORDirectoryChain::Find(std::u16string_view directory, Handle* handle) {
  const Link& deepest = Keep(directory);
  // Only the root link can hold null, since Push adds opened handles only; with it nothing is
  // reached.
  if (deepest.Directory == nullptr) return Reach::Blocked;
  if (deepest.Length == directory.size()) {
    *handle = deepest.Directory;
    return Reach::Opened;
  }
  // Entries of the root start at 0, others after the separator: with deepest "a" and the name
  // "a/b/c", OpenBelow gets "b/c".
  const std::size_t start = deepest.Length == 0 ? 0 : deepest.Length + 1;
  auto opened = std::make_unique<QORDirHandle>();
  const Reach reach = opened->OpenBelow(*deepest.Directory, directory.substr(start));
  return Push(reach, directory.size(), std::move(opened), handle);
}

QORDirectoryChain::Reach QORDirectoryChain::FindMaking(std::u16string_view directory,
                                                       Handle* handle, const Maker& make) {
  const Reach reach = Find(directory, handle);
  // Only Missing goes on to making; Blocked and other results are returned as they are.
  if (reach != Reach::Missing) return reach;
  // One directory at a time from the deepest held, each made when missing.
  for (;;) {
    // After Find, links_ ends at the deepest directory that could be reached.
    const Link& deepest = links_.back();
    if (deepest.Length == directory.size()) {
      *handle = deepest.Directory;
      return Reach::Opened;
    }
    const std::size_t start = deepest.Length == 0 ? 0 : deepest.Length + 1;
    const std::size_t separator = directory.find(kQORPathSeparator, start);
    const std::size_t end = separator == std::u16string_view::npos ? directory.size() : separator;
    const std::u16string_view name = directory.substr(start, end - start);
    auto opened = std::make_unique<QORDirHandle>();
    Reach step = opened->OpenBelow(*deepest.Directory, name);
    if (step == Reach::Missing) {
      // make gets the parent, the missing name and the prefix through it; false stops with
      // Missing.
      if (!make(*deepest.Directory, name, directory.substr(0, end))) return Reach::Missing;
      step = opened->OpenBelow(*deepest.Directory, name);
    }
    if (step != Reach::Opened) return step;
    // Each component becomes a link, so the next round starts below it.
    links_.push_back({end, std::move(opened)});
  }
}
