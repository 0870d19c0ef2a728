// Entry of uninstall.exe: the first stage copies the program out of the folder
// it removes; the copy, started with --payload, does the removal.
#include <windows.h>
#include <shellapi.h>

#include "dll_search.h"
#include "message_box.h"
#include "relaunch.h"
#include "removal.h"
#include "run_log.h"
#include "standard_exit.h"
#include "uninstall_options.h"

namespace {
BOOL StandardExitCodes = FALSE;

int Run(int argc, wchar_t** argv) {
  UninstallOptions options;
  ParseUninstallCommandLine(argc, argv, &options);
  StandardExitCodes = options.standard_exit_codes;
  RecordExit(kExitSuccess);
  StartRunLog(options.log, options.payload ? L"uninstall (removal)" : L"uninstall");
  // Only a log that is used travels to the relaunched copy.
  options.log = RunLogPath();
  LogStep(L"options", GetCommandLineW(), 0);
  if (options.silent) MessageBoxesSuppressed = 1;
  return options.payload ? RunRemoval(options) : RelaunchFromTemp(options);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // A command line that cannot be split holds no --payload: relaunch.
  if (argv == NULL) argc = 0;
  int exit_code = Run(argc, argv);
  if (StandardExitCodes) exit_code = RecordedExit();
  LogStep(L"exit code", NULL, (DWORD)exit_code);
  if (argv != NULL) LocalFree(argv);
  return exit_code;
}
