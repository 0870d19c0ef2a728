// The uninstaller's first stage: it runs from the folder it is to delete, so
// it copies itself into a private folder under the temporary folder and
// starts the copy there.
#pragma once
#include <windows.h>

#include "outcome.h"
#include "uninstall_options.h"

// Removes the private folders that earlier runs left, makes a new one,
// copies the running program into it as uninstall.exe and starts the copy
// with --payload, this run's --silent, --delete-user-data and --log=
// switches and the folder this program runs from (the installation it
// belongs to), its current directory the temporary folder. Interactive:
// kExitSuccess once the copy started, without waiting, or kExitRelaunch after
// a failure message. Silent: no message; this process leaves the installed
// folder as its current directory, waits for the removal, deletes the
// private folder once the copy has ended and returns the removal's outcome
// (kExitRelaunch when the copy could not be started). A path or command line
// that would be cut counts as a failure of its step.
RunOutcome RelaunchFromTemp(const UninstallOptions& options);

// The command line of the copy for |options| into |out| of |capacity|
// characters: the quoted |copy_path|, " --payload", the switches, then the
// installation's |folder| (when not empty) and the log. No argument ends
// with a backslash before its closing quote. FALSE when it does not fit
// (|out| then holds what fitted).
BOOL BuildRelaunchCommand(const wchar_t* copy_path, const wchar_t* folder, const UninstallOptions& options,
                          wchar_t* out, size_t capacity);
