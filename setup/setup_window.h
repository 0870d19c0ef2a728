// The interactive setup window.
#pragma once
#include <windows.h>

#include "outcome.h"

// Registers the class "MyWindowClass", creates the setup window with the
// scope |all_users| chosen (1: all users) and runs its message loop. Returns
// the outcome of the last installation started with OK (kExitCancelled when
// none was), or kExitOther after an error message when the window cannot be
// made.
RunOutcome RunSetupWindow(HINSTANCE instance, int all_users);

// The window procedure of "MyWindowClass".
LRESULT CALLBACK SetupWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The major version of the running system as the process environment block
// records it (10 on Windows 10 and 11 whatever the manifest declares).
DWORD TrueMajorVersion();

// Control ids of the window.
enum SetupControlId {
  kPathId = 1001,  // PathLabel and PathBox share it
  kEmojiFontId = 1002,
  kShortcutsId = 1003,
  kNoRegistryId = 1004,
  kUngoogledId = 1005,
  kOkId = 1006,
  kCancelId = 1007,
  kProgressId = 1008,
  kClassicModeId = 1009,
  kCurrentUserId = 1010,
  kAllUsersId = 1011,
};
