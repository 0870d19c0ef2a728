// The failures of an installation: each shows its message in a box owned by
// |owner| (NULL when unattended), sets the progress bar back, and gives the
// run's outcome with |kind| and the Win32 code.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "path_guard.h"
#include "standard_exit.h"
#include "update.h"

// Without a message (the caller has shown one, or none is due).
RunOutcome Fail(StandardExit kind, DWORD code);

// The system's text for |code| ("Error. Win32 error code is N").
RunOutcome FailWithPlatformError(HWND owner, StandardExit kind, DWORD code);

// |text| in setup's caption with |style|.
RunOutcome FailWith(HWND owner, const wchar_t* text, UINT style, StandardExit kind, DWORD code);

// The guard refused |path| with |verdict| (|look| its finding, or NULL).
RunOutcome FailWithRefusal(HWND owner, const wchar_t* path, PathVerdict verdict, const FolderLook* look);

// The payload in |payload| does not match its list: damaged (|code|
// ERROR_INVALID_DATA, with |problem|), or |entry| differs from it.
RunOutcome FailWithPayloadList(HWND owner, const wchar_t* payload, DWORD code, const ListProblem& problem,
                               const wchar_t* entry);

// An update of |target| from |payload| that stopped at |outcome|: the
// clearing message when the earlier installation is in use or could not be
// swapped, the user's entry or the payload's mismatch, the code otherwise.
RunOutcome FailUpdate(HWND owner, const wchar_t* target, const wchar_t* payload, const UpdateOutcome& outcome);
