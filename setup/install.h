// One installation: the guard, the staged copy and swap, then the chosen steps.
#pragma once
#include <windows.h>

#include "setup_options.h"
#include "shell_ops.h"
#include "staged_update.h"

enum InstallResult {
  kInstallFailed = 0,       // nothing changed; one message told why; progress stands at 0
  kInstallCompleted = 1,    // the payload is installed and every chosen step worked; progress 100
  kInstallStepsFailed = 2,  // the payload is installed, but a chosen step failed; one message named it
};

// What the installation is given besides its options; tests pass their own.
struct InstallSeams {
  DWORD lock_wait_ms;     // how long to wait for another run on an installation
  TreeCopyFn copy;        // the tree copy that stages the payload
  FolderRenameFn rename;  // the renames of the swap
};

// Installs the payload folder "Kestrelon" of the current directory into
// |options.path|. |owner| (or NULL) owns every message box. Reads
// InstallScope. Only reads the options.
InstallResult RunInstallation(HWND owner, const SetupOptions& options);
InstallResult RunInstallationWith(HWND owner, const SetupOptions& options, const InstallSeams& seams);

// "Error. Win32 error code is " and the thread's last error in decimal, in a
// block of the process heap that the caller frees with HeapFree; NULL when
// no memory can be had.
wchar_t* FormatWin32Error();

// The root of the registration records: HKEY_LOCAL_MACHINE below build 9200
// (Windows 7 and earlier), otherwise |scope_root|.
HKEY ChooseRegistrationRoot(HKEY scope_root, DWORD build_number);

// The source list of the payload copy for a system of major version |major|:
// |payload_folder| itself before Vista, its contents ("\*") from Vista on.
// FALSE, with an empty list, when it does not fit in 259 characters.
BOOL MakePayloadSource(ShellList list, const wchar_t* payload_folder, DWORD major);
