// Entry of uninstall.exe.
#include <windows.h>

#include "dll_search.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  return 0;
}
