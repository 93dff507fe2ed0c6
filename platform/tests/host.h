// What the tests need to know of the system they run on.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace qor_test {

// True under Wine, which hosts the Windows build's tests but not all of
// Windows: it makes no symbolic links or junctions, keeps no file names with
// lone surrogates (its file names are UTF-8 on the host), and collates with
// tables of its own. Cases that need those are marked as needing real Windows.
inline bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace qor_test

// Skips the rest of a test under Wine, with the reason it needs real Windows.
#define QOR_SKIP_UNDER_WINE(reason)                                                \
  do {                                                                             \
    if (::qor_test::UnderWine()) GTEST_SKIP() << "needs real Windows: " << reason; \
  } while (false)
