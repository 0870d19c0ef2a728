// Every message box of both programs goes through here, so that each one is
// also written to the log, and so that an unattended run with no one at the
// screen can show none: setup's --suppress-boxes, the uninstaller's --silent.
#pragma once
#include <windows.h>

// Set to 1 when no box may be shown. Starts at 0.
extern int MessageBoxesSuppressed;

// Logs the box and shows it unless boxes are suppressed. Returns the answer,
// or 0 when the box was suppressed: 0 is no button, so no caller takes it for
// Yes or No.
int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);

// The same for narrow-character texts.
int ShowMessageA(HWND owner, const char* text, const char* caption, UINT style);
