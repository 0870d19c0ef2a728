// The uninstaller's second stage: find the installation, ask, remove what
// is ours.
#pragma once

#include <windows.h>

#include "outcome.h"
#include "uninstall_options.h"

// Removes the installation of options.folder (the first stage's own), or,
// when that is empty, the one that the browser registration names. Takes the
// lock, finishes what stopped runs left beside the folder (once in the run)
// and looks at it. With --silent it acts on that look under the same lock
// (and keeps the user data unless --delete-user-data). Otherwise it lets the
// lock go while it asks whether to uninstall and whether to keep the user
// data, then takes it again and looks again: the removal goes on only when
// the installation is the one the user was asked about and no other run
// began work beside it meanwhile. It checks that everything that is to go
// can go now, and hands a work folder's record to FinishRemoval. Only what
// the installation's list names is deleted: the user's own entries and the
// folder that holds them stay, and the message says so. The outcome:
// kExitSuccess (removed, nothing was installed), kExitCancelled (the user
// declined), kExitChanged (changed during the questions), a kind of its own
// for what was left (kExitUserDataLeft, kExitRecordsLeft,
// kExitRemovalStopped), or the failure that removed nothing.
RunOutcome RunRemoval(const UninstallOptions& options);

// RunRemoval waiting up to |lock_wait_ms| (RunRemoval: kInstallationLockWaitMs)
// each time it takes the installation's lock.
RunOutcome RunRemovalWith(const UninstallOptions& options, DWORD lock_wait_ms);

// TRUE when a machine-wide browser-client registration names |folder|: its
// work folder is then vouched for in the machine's registry.
BOOL RegistrationIsMachineWide(const wchar_t* folder);
