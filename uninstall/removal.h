// The uninstaller's second stage: find the installation, ask, remove what
// is ours.
#pragma once

#include <windows.h>

#include "uninstall_options.h"

// Removes the installation of options.folder (the first stage's own), or,
// when that is empty, the one that the browser registration names. Asks
// whether to uninstall and whether to keep the user data (with --silent:
// yes, and keep it unless --delete-user-data) without holding the lock,
// then takes the lock, finishes what a stopped run left, looks at the folder
// again, checks that everything that is to go can go now, sets it aside and
// deletes it there, then removes the user data when asked and the records
// and shortcuts that name the folder. Only what the installation's list
// names is deleted: the user's own entries and the folder that holds them
// stay, and the message says so. Returns kRemovalDone when nothing was
// found, when the user declined and after a completed removal;
// kRemovalFailed when nothing could be removed (the folder or the user data
// in use, a folder the guard refuses, another run holding the lock): nothing
// is then changed.
int RunRemoval(const UninstallOptions& options);

// RunRemoval waiting up to |lock_wait_ms| (RunRemoval: kInstallationLockWaitMs)
// each time it takes the installation's lock.
int RunRemovalWith(const UninstallOptions& options, DWORD lock_wait_ms);
