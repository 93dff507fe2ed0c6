// Mirror entries set aside instead of deleted, into the versions folder or the
// trash: what became of one entry.
#pragma once

enum class QORSetAside {
  Linked,   // a hard link keeps the old version; the entry is still in place
  Moved,    // the entry itself went; its name in the mirror is free
  Missing,  // nothing was there to set aside
  Failed,   // nothing changed: the entry stays where it was
};
