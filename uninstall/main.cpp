// Entry of uninstall.exe: the first stage copies the program out of the folder
// it removes; the copy, started with --payload, does the removal.
#include <windows.h>
#include <shellapi.h>

#include "dll_search.h"
#include "exit_codes.h"
#include "message_box.h"
#include "relaunch.h"
#include "removal.h"
#include "run_log.h"
#include "outcome.h"
#include "uninstall_options.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // A command line that cannot be split holds no --payload: relaunch.
  if (argv == NULL) argc = 0;
  UninstallOptions options;
  ParseUninstallCommandLine(argc, argv, &options);
  StartRunLog(options.log, options.payload ? L"uninstall (removal)" : L"uninstall");
  // Only a log that is used travels to the relaunched copy.
  options.log = RunLogPath();
  LogStep("options", GetCommandLineW(), 0);
  if (options.silent) MessageBoxesSuppressed = 1;
  RunOutcome outcome = options.payload ? RunRemoval(options) : RelaunchFromTemp(options);
  int exit_code = UninstallExitCode(outcome, options.standard_exit_codes, !options.payload && !options.silent);
  LogStep("exit code", NULL, (DWORD)exit_code);
  if (argv != NULL) LocalFree(argv);
  return exit_code;
}
