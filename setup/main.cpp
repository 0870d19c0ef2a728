// Entry of kestrelon_setup: the command line decides between one unattended
// installation and the setup window.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "command_line.h"
#include "dll_search.h"
#include "exit_codes.h"
#include "install.h"
#include "message_box.h"
#include "product_names.h"
#include "run_log.h"
#include "setup_messages.h"
#include "setup_window.h"
#include "shell_ops.h"
#include "outcome.h"
#include "user_data.h"

namespace {
// The per-user default folder below the local application data: the user
// data ("User Data") then lies beside the installation, never inside it.
const wchar_t kUserLevelFolder[] = L"\\" KESTRELON_PRODUCT L"\\Application";
const size_t kSwitchesCapacity = 256;

void LogCommandLine(const SetupCommandLine& command) {
  wchar_t text[kSwitchesCapacity];
  const wchar_t* const parts[] = {
      L"silent=", command.silent ? L"1" : L"0", L" system_level=", command.system_level ? L"1" : L"0",
      L" suppress_boxes=", command.suppress_boxes ? L"1" : L"0", L" user_level=", command.user_level ? L"1" : L"0",
      L" standard_exit_codes=", command.standard_exit_codes ? L"1" : L"0",
  };
  ComposeInto(text, parts);
  LogStep2("options", GetCommandLineW(), text, 0);
}

// The default folder: for --system-level Program Files + "\Kestrelon", for
// --user-level the local application data + "\Kestrelon\Application", in a
// block of the process heap that the caller frees. NULL when no memory can be
// had; an empty text when the folder cannot be had whole (the guard then
// refuses it with a message).
wchar_t* MakeDefaultFolder(BOOL user_level) {
  wchar_t* folder = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPathCapacity * sizeof(wchar_t)));
  if (folder == NULL) return NULL;
  PathBuffer base;
  BOOL made = user_level ? LocalAppDataFolder(base) && CopyBounded(folder, kPathCapacity, base) == kBoundedOk &&
                               AppendBounded(folder, kPathCapacity, kUserLevelFolder) == kBoundedOk
                         : GetSpecialFolder(CSIDL_PROGRAM_FILES, base) == S_OK &&
                               JoinPath(folder, kPathCapacity, base, kPayloadFolder);
  if (!made) folder[0] = L'\0';
  return folder;
}

RunOutcome RunUnattended(SetupOptions options, wchar_t* default_folder) {
  if (options.path == NULL) options.path = default_folder;
  if (options.path == NULL) return ShowOutcome(NULL, Failure(kExitBadTarget, ERROR_SUCCESS, kMessageNoPath));
  return RunInstallation(NULL, options);
}

RunOutcome Run(HINSTANCE instance, const SetupCommandLine& given) {
  SetupCommandLine command = given;
  LogCommandLine(command);
  if (command.silent && command.suppress_boxes) MessageBoxesSuppressed = 1;
  // The command line's own failures are told at once: no run follows.
  if (command.system_level && command.user_level) {
    return ShowOutcome(NULL, Failure(kExitBadTarget, ERROR_SUCCESS, kMessageBothScopes));
  }
  command.options.all_users = command.system_level ? 1 : 0;
  // The default folder is wanted when --system-level or --user-level came
  // before any --path=; a later --path= replaces it.
  wchar_t* default_folder = NULL;
  if (command.default_folder_needed) {
    default_folder = MakeDefaultFolder(command.user_level);
    if (default_folder == NULL) {
      return ShowOutcome(NULL, Failure(kExitOther, ERROR_NOT_ENOUGH_MEMORY, kMessageNoMemory));
    }
  }
  RunOutcome outcome = command.silent ? RunUnattended(command.options, default_folder)
                                      : RunSetupWindow(instance, command.options.all_users);
  if (default_folder != NULL) HeapFree(GetProcessHeap(), 0, default_folder);
  return outcome;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) argc = 0;  // no arguments to read: the window opens
  SetupCommandLine command;
  ParseSetupCommandLine(argc, argv, &command);
  StartRunLog(command.log, L"kestrelon_setup");
  RunOutcome outcome = Run(instance, command);
  int exit_code = SetupExitCode(outcome, command.standard_exit_codes, command.silent);
  LogStep("exit code", NULL, (DWORD)exit_code);
  if (argv != NULL) LocalFree(argv);
  return exit_code;
}
