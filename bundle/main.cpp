// Entry of the bundle, the one file a person downloads: it carries setup,
// the payload and the font, unpacks them into a private folder and runs
// setup there with its own arguments.
#include <windows.h>
#include <shellapi.h>

#include "bounded_string.h"
#include "bundle_run.h"
#include "command_line.h"
#include "dll_search.h"
#include "exit_codes.h"
#include "message_box.h"
#include "path_shape.h"
#include "run_log.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) argc = 0;
  // Setup's own reading of the switches: the bundle asks what setup will.
  SetupCommandLine command;
  ParseSetupCommandLine(argc, argv, &command);
  StartRunLog(command.log, L"kestrelon_bundle");
  LogStep("options", GetCommandLineW(), ERROR_SUCCESS);
  if (command.silent && command.suppress_boxes) MessageBoxesSuppressed = 1;
  BundleRun run = {command.silent, instance};
  PathBuffer image, temp;
  ZeroMemory(image, sizeof(image));
  ZeroMemory(temp, sizeof(temp));
  DWORD length = GetModuleFileNameW(NULL, image, kPathCapacity);
  DWORD temp_length = GetTempPathW(kPathCapacity, temp);
  if (temp_length == 0 || temp_length >= kPathCapacity) temp[0] = L'\0';
  // No trailing backslash, but for a drive's root ("T:\"), which stays one.
  size_t kept = TrimmedLength(temp);
  if (kept > 2) temp[kept] = L'\0';
  DWORD setup_exit = 0;
  RunOutcome outcome = Outcome(kExitOther, ERROR_FILENAME_EXCED_RANGE);
  if (length > 0 && length < kPathCapacity) outcome = RunBundle(run, image, temp, &setup_exit);
  int exit_code = outcome.kind == kExitSuccess ? (int)setup_exit
                                               : SetupExitCode(outcome, command.standard_exit_codes, command.silent);
  LogStep("exit code", NULL, (DWORD)exit_code);
  if (argv != NULL) LocalFree(argv);
  return exit_code;
}
