#include "dll_search.h"

#include <windows.h>

namespace {
// Not declared for XP targets; the value is fixed by the system.
const DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryFn)(LPCWSTR);

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

void RestrictDllSearch() { RestrictDllSearchAs(TRUE); }

void RestrictDllSearchAs(BOOL default_directories) {
  // Present from Vista with KB2533623 on; reached by address so XP still starts.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == NULL) return;
  SetDefaultDllDirectoriesFn set_default = Lookup<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
  if (set_default != NULL && default_directories) set_default(kSearchSystem32);
  // Removes the current directory from the search order (XP SP1 and later).
  SetDllDirectoryFn set_directory = Lookup<SetDllDirectoryFn>(kernel, "SetDllDirectoryW");
  if (set_directory != NULL) set_directory(L"");
}
