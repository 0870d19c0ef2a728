// The interactive setup window.
#pragma once
#include <windows.h>

// Registers the window class, creates the setup window and runs its message
// loop. Returns the exit code that the window posts with its quit message, or
// 0 after a message when the window cannot be made.
int RunSetupWindow(HINSTANCE instance);
