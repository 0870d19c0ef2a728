// Entry of kestrelon_setup: the command line decides between one unattended
// installation and the setup window.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "command_line.h"
#include "dll_search.h"
#include "install.h"
#include "install_scope.h"
#include "setup_window.h"

namespace {
const char kCaption[] = "Kestrelon Setup";
const char kNoMemory[] = "Failed to allocate memory.";
const char kNoPath[] = "Failed to specify a valid path for unattended mode. Please provide a valid path and try again.";
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) argc = 0;  // no arguments to read: the window opens
  SetupCommandLine options;
  ParseSetupCommandLine(argc, argv, &options);
  if (options.system_level) InstallScope = 0;

  // The default folder: Program Files + "\Kestrelon", wanted when
  // --system-level came before any --path=. A later --path= replaces it.
  wchar_t* default_folder = NULL;
  if (options.default_folder_needed) {
    default_folder = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kPathCapacity * sizeof(wchar_t)));
    if (default_folder == NULL) {
      MessageBoxA(NULL, kNoMemory, kCaption, MB_ICONERROR);
      return 0;
    }
    if (options.path != NULL) {
      HeapFree(GetProcessHeap(), 0, default_folder);
      default_folder = NULL;
    } else {
      SHGetFolderPathW(NULL, CSIDL_PROGRAM_FILES, NULL, 0, default_folder);
      AppendBounded(default_folder, kPathCapacity, L"\\Kestrelon");
    }
  }

  if (!options.silent) {
    if (default_folder != NULL) HeapFree(GetProcessHeap(), 0, default_folder);
    return RunSetupWindow(instance);
  }

  const wchar_t* target = options.path != NULL ? options.path : default_folder;
  if (target == NULL) {
    MessageBoxA(NULL, kNoPath, kCaption, MB_ICONERROR);
    return 0;
  }
  // 1 only for a completed installation: scripts read the exit code.
  int installed = RunInstallation(NULL, target, options.install_emoji, options.shortcuts,
                                  options.no_registry_writes, options.ungoogled, options.classic_theme);
  if (default_folder != NULL) HeapFree(GetProcessHeap(), 0, default_folder);
  return installed;
}
