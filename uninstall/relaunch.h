// The uninstaller's first stage: it runs from the folder it is to delete, so
// it copies itself to the temporary folder and starts the copy there.
#pragma once
#include <windows.h>

#include "uninstall_options.h"

// Copies the running program to the temporary folder as uninstall.exe
// (replacing an old copy) and starts it with --payload and this run's
// --silent, --delete-user-data and --log= switches, its current directory the
// temporary folder. Interactive: returns kRelaunchStarted without waiting, or
// kRelaunchFailed after a failure message. Silent: no message; this process
// leaves the installed folder as its current directory, waits for the
// removal and returns its exit code (kRemovalFailed when the copy could not
// be started). A path or command line that would be cut counts as a failure
// of its step.
int RelaunchFromTemp(const UninstallOptions& options);

// The command line of the copy for |options| into |out| of |capacity|
// characters: the quoted |copy_path|, " --payload", then the switches.
// FALSE when it does not fit (|out| then holds what fitted).
BOOL BuildRelaunchCommand(const wchar_t* copy_path, const UninstallOptions& options, wchar_t* out, size_t capacity);
