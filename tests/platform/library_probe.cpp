// Takes the programs' DLL road of a system without SetDefaultDllDirectories
// and loads a system DLL through LoadSystemLibrary, from wherever it is
// started. Exit codes: 0 loaded from the system folder; 1 loaded from
// elsewhere; 2 not loaded; 3 a load by name would not find |name| beside this
// program first (the test's plant is missing); 4 already loaded.
#include <windows.h>

#include "dll_search.h"
#include "system_library.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* name = argv[1];
  RestrictDllSearchAs(FALSE);
  if (GetModuleHandleW(name) != NULL) return 4;
  wchar_t own[MAX_PATH] = {}, found[MAX_PATH] = {};
  GetModuleFileNameW(NULL, own, MAX_PATH);
  *wcsrchr(own, L'\\') = L'\0';
  wchar_t* file_part = NULL;
  if (SearchPathW(NULL, name, NULL, MAX_PATH, found, &file_part) == 0 || file_part == NULL) return 3;
  file_part[-1] = L'\0';
  if (lstrcmpiW(found, own) != 0) return 3;
  HMODULE module = LoadSystemLibrary(name);
  if (module == NULL) return 2;
  wchar_t path[MAX_PATH] = {}, system[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, path, (int)length, system, (int)length) == CSTR_EQUAL &&
                 path[length] == L'\\'
             ? 0
             : 1;
}
