// dll_probe NAME: loads the DLL NAME by name, as an unprotected program would.
// The control of the planted-DLL test: it shows that a planted DLL is found.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  return LoadLibraryW(argv[1]) != nullptr ? 0 : 1;
}
