// The uninstaller's second stage: find the installation, ask, remove what
// is ours.
#pragma once

#include <windows.h>

#include "standard_exit.h"
#include "uninstall_options.h"

// Removes the installation of options.folder (the first stage's own), or,
// when that is empty, the one that the browser registration names. Asks
// whether to uninstall and whether to keep the user data (with --silent:
// yes, and keep it unless --delete-user-data) without holding the lock,
// then takes the lock, finishes what a stopped run left, looks at the folder
// again, checks that everything that is to go can go now, and hands a work
// folder's record to FinishRemoval. Only what the installation's list names
// is deleted: the user's own entries and the folder that holds them stay,
// and the message says so. The outcome: kExitSuccess (removed, nothing was
// installed), kExitCancelled (the user declined), a kind of its own for what
// was left (kExitUserDataLeft, kExitRecordsLeft, kExitRemovalStopped), or the
// failure that removed nothing.
RunOutcome RunRemoval(const UninstallOptions& options);

// RunRemoval waiting up to |lock_wait_ms| (RunRemoval: kInstallationLockWaitMs)
// each time it takes the installation's lock.
RunOutcome RunRemovalWith(const UninstallOptions& options, DWORD lock_wait_ms);

// TRUE when a machine-wide browser-client registration names |folder|: its
// work folder is then vouched for in the machine's registry.
BOOL RegistrationIsMachineWide(const wchar_t* folder);
