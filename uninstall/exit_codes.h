// The exit codes of uninstall.exe, as the README's table gives them.
#pragma once

// First stage, interactive: the copy in the temporary folder was started.
const int kRelaunchStarted = 0;
// First stage, interactive: the copy could not be made or started.
const int kRelaunchFailed = 1;
// Removal (and a silent first stage, which returns the removal's code):
// removed, nothing was installed, or the user declined.
const int kRemovalDone = 1;
// Removal: nothing was removed, because the installed folder or the user data
// could not be removed now, the registered folder is no installation, another
// run kept the lock, or (silent first stage) the copy could not be started.
const int kRemovalFailed = 0;
