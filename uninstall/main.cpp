// Entry of uninstall.exe: the first stage copies the program out of the folder
// it removes; the copy, started with --payload, does the removal.
#include <windows.h>
#include <shellapi.h>

#include "dll_search.h"
#include "relaunch.h"
#include "removal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // A command line that cannot be split holds no --payload: relaunch.
  if (argv != NULL && HasPayloadSwitch(argc, argv)) return RunRemoval();
  return RelaunchFromTemp();
}
