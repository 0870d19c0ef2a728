// One installation: clear the target, copy the payload, then the optional steps.
#pragma once
#include <windows.h>

#include "shell_ops.h"

// Installs the payload folder "Kestrelon" of the current directory into |path|.
// |owner| (or NULL) owns every message box. Reads InstallScope. Returns 1 when
// the target holds the payload and every chosen step has run, 0 after one
// failure message (progress then stands at 0). Only reads |path|.
int RunInstallation(HWND owner, const wchar_t* path, int install_emoji, int shortcuts,
                    int no_registry_writes, int ungoogled, int classic_theme);

// "Error. Win32 error code is " and the thread's last error in decimal, in a
// block of the process heap that the caller frees with HeapFree. Ends the
// process when no memory can be had.
wchar_t* FormatWin32Error();

// The root of the registration records: HKEY_LOCAL_MACHINE below build 9200
// (Windows 7 and earlier), otherwise |scope_root|.
HKEY ChooseRegistrationRoot(HKEY scope_root, DWORD build_number);

// The source list of the payload copy for a system of major version |major|:
// |payload_folder| itself before Vista, its contents ("\*") from Vista on.
// FALSE, with an empty list, when it does not fit in 259 characters.
BOOL MakePayloadSource(ShellList list, const wchar_t* payload_folder, DWORD major);
