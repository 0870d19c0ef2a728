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
#include "install_scope.h"
#include "message_box.h"
#include "product_names.h"
#include "run_log.h"
#include "setup_window.h"
#include "shell_ops.h"
#include "standard_exit.h"

namespace {
BOOL StandardExitCodes = FALSE;
const char kCaption[] = "Kestrelon Setup";
const char kNoMemory[] = "Failed to allocate memory.";
const char kNoPath[] = "Failed to specify a valid path for unattended mode. Please provide a valid path and try again.";
const char kBothScopes[] =
    "--system-level and --user-level exclude each other: give one of them.\nNothing has been changed.";
// The per-user default folder below the local application data: the user
// data ("User Data") then lies beside the installation, never inside it.
const wchar_t kUserLevelFolder[] = L"\\" KESTRELON_PRODUCT L"\\Application";

void LogCommandLine(const SetupCommandLine& command) {
  wchar_t text[256] = {0};
  const wchar_t* const parts[] = {
      L"silent=", command.silent ? L"1" : L"0", L" system_level=", command.system_level ? L"1" : L"0",
      L" suppress_boxes=", command.suppress_boxes ? L"1" : L"0", L" user_level=", command.user_level ? L"1" : L"0",
      L" standard_exit_codes=", command.standard_exit_codes ? L"1" : L"0",
  };
  HRESULT shown = AppendAll(text, CountOf(text), parts, CountOf(parts));
  LogStep2(L"options", GetCommandLineW(), shown == kBoundedOk ? text : L"(switches not shown)", 0);
}

// The default folder: for --system-level Program Files + "\Kestrelon", for
// --user-level the local application data (CSIDL_LOCAL_APPDATA: XP has no
// LOCALAPPDATA variable) + "\Kestrelon\Application", in a block of the
// process heap that the caller frees. NULL when no memory can be had; an
// empty text when the folder cannot be had whole (the guard then refuses it
// with a message).
wchar_t* MakeDefaultFolder(BOOL user_level) {
  wchar_t* folder = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPathCapacity * sizeof(wchar_t)));
  if (folder == NULL) return NULL;
  PathBuffer base;
  BOOL made = user_level ? GetSpecialFolder(CSIDL_LOCAL_APPDATA, base) == S_OK &&
                               CopyBounded(folder, kPathCapacity, base) == kBoundedOk &&
                               AppendBounded(folder, kPathCapacity, kUserLevelFolder) == kBoundedOk
                         : GetSpecialFolder(CSIDL_PROGRAM_FILES, base) == S_OK &&
                               JoinPath(folder, kPathCapacity, base, kPayloadFolder);
  if (!made) folder[0] = L'\0';
  return folder;
}

int RunUnattended(SetupOptions options, wchar_t* default_folder) {
  if (options.path == NULL) options.path = default_folder;
  if (options.path == NULL) {
    RecordExit(kExitBadTarget);
    ShowMessageA(NULL, kNoPath, kCaption, MB_ICONERROR);
    return kSetupExitFailed;
  }
  // Scripts read the exit code: 1 only when everything that was asked for is done.
  InstallResult result = RunInstallation(NULL, options);
  return result == kInstallCompleted ? kSetupExitInstalled : kSetupExitFailed;
}

int Run(HINSTANCE instance, int argc, wchar_t** argv) {
  SetupCommandLine command;
  ParseSetupCommandLine(argc, argv, &command);
  StandardExitCodes = command.standard_exit_codes;
  StartRunLog(command.log, L"kestrelon_setup");
  LogCommandLine(command);
  if (command.silent && command.suppress_boxes) MessageBoxesSuppressed = 1;
  if (command.system_level && command.user_level) {
    RecordExit(kExitBadTarget);
    ShowMessageA(NULL, kBothScopes, kCaption, MB_ICONERROR);
    return kSetupExitFailed;
  }
  if (command.system_level) InstallScope = 0;

  // The default folder is wanted when --system-level or --user-level came
  // before any --path=; a later --path= replaces it.
  wchar_t* default_folder = NULL;
  if (command.default_folder_needed) {
    default_folder = MakeDefaultFolder(command.user_level);
    if (default_folder == NULL) {
      RecordExit(kExitOther);
      ShowMessageA(NULL, kNoMemory, kCaption, MB_ICONERROR);
      return kSetupExitFailed;
    }
  }
  int exit_code = command.silent ? RunUnattended(command.options, default_folder) : RunSetupWindow(instance);
  if (default_folder != NULL) HeapFree(GetProcessHeap(), 0, default_folder);
  return exit_code;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) argc = 0;  // no arguments to read: the window opens
  int exit_code = Run(instance, argc, argv);
  if (StandardExitCodes) exit_code = RecordedExit();
  LogStep(L"exit code", NULL, (DWORD)exit_code);
  if (argv != NULL) LocalFree(argv);
  return exit_code;
}
