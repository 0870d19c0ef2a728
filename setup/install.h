// One installation: the guard, the staged copy and swap, then the chosen steps.
#pragma once
#include <windows.h>

#include "setup_options.h"
#include "shell_ops.h"
#include "outcome.h"
#include "update.h"

// What the installation is given besides its options; tests pass their own.
struct InstallSeams {
  DWORD lock_wait_ms;     // how long to wait for another run on an installation
  TreeCopyFn copy;        // the tree copy that stages the payload
  FolderRenameFn rename;  // the renames of the swap
};

// Installs the payload folder "Kestrelon" of the current directory into
// |options.path| for the scope the options choose. |owner| (or NULL) owns
// every message box. Only reads the options. The outcome: kExitSuccess when
// the payload is installed and every chosen step worked (progress 100);
// kExitStepFailed when it is installed but a chosen step failed (one message
// named it); any other kind when nothing changed (one message told why;
// progress 0).
RunOutcome RunInstallation(HWND owner, const SetupOptions& options);
RunOutcome RunInstallationWith(HWND owner, const SetupOptions& options, const InstallSeams& seams);

// TRUE when the outcome leaves the payload installed.
inline BOOL Installed(const RunOutcome& outcome) {
  return outcome.kind == kExitSuccess || outcome.kind == kExitStepFailed;
}

// The root of the registration records: HKEY_LOCAL_MACHINE below build 9200
// (Windows 7 and earlier), otherwise |scope_root|.
HKEY ChooseRegistrationRoot(HKEY scope_root, DWORD build_number);

// The source list of the payload copy for a system of major version |major|:
// |payload_folder| itself before Vista, its contents ("\*") from Vista on.
// FALSE, with an empty list, when it does not fit in 259 characters.
BOOL MakePayloadSource(ShellList list, const wchar_t* payload_folder, DWORD major);
