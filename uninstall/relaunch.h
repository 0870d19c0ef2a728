// The uninstaller's first stage: it runs from the folder it is to delete, so
// it copies itself to the temporary folder and starts the copy there.
#pragma once
#include <windows.h>

// TRUE when an argument after the program path holds "--payload"
// (case-sensitive substring): this process is then the copy that removes.
BOOL HasPayloadSwitch(int argc, wchar_t** argv);

// Copies the running program to the temporary folder as uninstall.exe
// (replacing an old copy) and starts it with --payload without waiting.
// Returns 0 when the copy was started, 1 after a failure message. A path or
// command line that would be cut counts as a failure of its step.
int RelaunchFromTemp();
