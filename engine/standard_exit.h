// How a run ended, and the exit codes of --standard-exit-codes: one table for
// both programs, 0 on success and for each failure a fixed code of its own
// that fleet tools (winget, Intune, Configuration Manager, msiexec custom
// actions) can tell apart. Kept off the values that those tools treat
// specially (1641, 3010 and 1707 count as success), except 1602 and 1618,
// which mean here what they mean there. The README's table lists them; never
// reuse a value.
#pragma once
#include <windows.h>

enum StandardExit {
  kExitSuccess = 0,            // installed; removed (the folder perhaps kept for the user's files); nothing to remove
  kExitBadTarget = 2,          // setup: no usable target folder, or the guard refused it
  kExitPayload = 3,            // setup: the payload is missing, or differs from its list
  kExitInUse = 4,              // a file of the installation or of the user data is in use
  kExitUserEntry = 5,          // setup: a file of the user's stands where the new version has one
  kExitCopy = 6,               // setup: the new files could not be copied or checked
  kExitSwap = 7,               // setup: the new files could not take the earlier ones' place (rolled back)
  kExitStepFailed = 8,         // setup: installed, but a chosen step (record, font, shortcut) failed
  kExitLockRefused = 9,        // the installation could not be locked: its parent folder refuses this user
  kExitOther = 10,             // anything else: no memory, a path too long, a system call failed
  kExitDiskFull = 11,          // setup: the disk filled up while copying
  kExitRefusedFolder = 12,     // uninstaller: the registered folder is one the guard refuses
  kExitRemovalStopped = 13,    // uninstaller: the removal failed part-way; the next run finishes it
  kExitChanged = 14,           // uninstaller: the installation changed while the questions were asked
  kExitRelaunch = 15,          // uninstaller: the copy in the temporary folder could not be made or started
  kExitUserDataLeft = 16,      // uninstaller: removed, but the user data could not be deleted
  kExitRecordsLeft = 17,       // uninstaller: removed, but records or shortcuts that name the folder remain
  kExitLockTaken = 18,         // something that is no lock stands at the lock's name (never retried by fleet tools)
  kExitCancelled = 1602,       // the user declined or closed the window without installing
  kExitBusy = 1618,            // another setup or uninstaller kept the installation busy
};

// The kind for a lock that could not be had with |status|
// (AcquireInstallationLock): busy, refused, taken, or anything else.
StandardExit LockExit(DWORD status);
