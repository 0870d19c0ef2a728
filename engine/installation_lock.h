// One run at a time on one installation. Setup and the uninstaller hold an
// entry beside the installation while they look at it and change it: the
// folder "<name>.Kestrelon-lock" in the installation's parent, named from the
// installation's canonical long path, so that both programs, every scope and
// every session meet on it whatever spelling they were given. It is opened
// with no sharing and deleted when its handle closes, also when a run is
// killed.
//
// An installation for all users locks in Windows' own folder instead, where
// only Administrators and SYSTEM may create names: its parent may be one in
// which every user may create entries (the root of a drive), and an entry
// that any user made at the lock's name would stop every run for good. That
// lock is one for all machine-wide installations: two such runs on
// different folders wait for each other, which costs a minute at most.
#pragma once
#include <windows.h>

#include "outcome.h"

#include "bounded_string.h"
#include "folder_security.h"

// How long a second run waits for the first before it gives up.
const DWORD kInstallationLockWaitMs = 60000;

// The code for a parent folder in which this user may not make the lock.
const DWORD kLockRefusedError = ERROR_ACCESS_DENIED;

// The code for an entry at the lock's name that is no lock of a run: a file,
// a link, a folder with something in it, or one that refuses this user the
// lock's rights while nobody holds it. Anyone who may create entries in the
// parent can make one; waiting would never end, so it is refused at once.
const DWORD kLockTakenError = ERROR_ALREADY_EXISTS;

// The lock entry of |folder|, an installation for |audience| (kAudienceMachine
// or kAudienceUser): the folder that holds it into |parent| and the entry's
// name into |name|. FALSE when it cannot be named whole.
BOOL InstallationLockPath(const wchar_t* folder, FolderAudience audience, PathBuffer parent, PathBuffer name);

// Takes the lock of |folder|, an installation for |audience|, waiting up to |wait_ms| while another run
// holds it (the entry is open without sharing). ERROR_SUCCESS with |*lock|
// held (NULL when the folder's parent does not exist: nothing is there to
// work on, and nothing to lock); WAIT_TIMEOUT when it stayed held;
// kLockRefusedError at once when the parent refuses this user the entry;
// kLockTakenError at once when something that is no lock stands at its name
// (it is left as it is); or the error of the open. The caller releases it
// with ReleaseInstallationLock.
DWORD AcquireInstallationLock(const wchar_t* folder, FolderAudience audience, DWORD wait_ms, HANDLE* lock);

// The failure of the lock of |folder| (for |audience|) that could not be had
// with |status|: its kind (LockExit) and message. WAIT_TIMEOUT,
// kLockRefusedError and kLockTakenError have their own (the last names the
// entry and its owner, what to do), in kLockMessages; any other code is
// kMessageLockFailed, whose text each program gives.
RunOutcome LockFailure(DWORD status, const wchar_t* folder, FolderAudience audience);

// The texts of the lock's own messages, the same in both programs.
const size_t kLockMessageRows = 3;
extern const MessageText kLockMessages[kLockMessageRows];

// Releases a lock (the entry goes with its handle); |*lock| is NULL
// afterwards. Harmless on NULL.
void ReleaseInstallationLock(HANDLE* lock);
