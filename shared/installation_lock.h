// One run at a time on one installation. Setup and the uninstaller hold an
// entry beside the installation while they look at it and change it: the
// folder "<name>.Kestrelon-lock" in the installation's parent, named from the
// installation's canonical long path, so that both programs, every scope and
// every session meet on it whatever spelling they were given. It is opened
// with no sharing and deleted when its handle closes, also when a run is
// killed. Whoever may create entries in that parent could already rename or
// plant beside the installation, so the lock is as trustworthy as the folder;
// in Program Files only administrators can.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// How long a second run waits for the first before it gives up.
const DWORD kInstallationLockWaitMs = 60000;

// The code for a parent folder in which this user may not make the lock.
const DWORD kLockRefusedError = ERROR_ACCESS_DENIED;

// The lock entry of |folder|: its canonical parent into |parent| and the
// entry's name into |name|. FALSE when it cannot be named whole.
BOOL InstallationLockPath(const wchar_t* folder, PathBuffer parent, PathBuffer name);

// Takes the lock of |folder|, waiting up to |wait_ms| while another run, or
// anything that is not a lock of ours (a link, a file, a folder someone else
// holds), stands at its name. ERROR_SUCCESS with |*lock| held (NULL when the
// folder's parent does not exist: nothing is there to work on, and nothing
// to lock); WAIT_TIMEOUT when it stayed busy; kLockRefusedError at once when
// the parent refuses this user the entry; or the error of the open. The
// caller releases it with ReleaseInstallationLock.
DWORD AcquireInstallationLock(const wchar_t* folder, DWORD wait_ms, HANDLE* lock);

// The message for a lock that could not be had: |status| WAIT_TIMEOUT (busy)
// or kLockRefusedError; NULL for any other code.
const wchar_t* LockFailureText(DWORD status);

// Releases a lock (the entry goes with its handle); |*lock| is NULL
// afterwards. Harmless on NULL.
void ReleaseInstallationLock(HANDLE* lock);
