// One run at a time on one installation. Setup and the uninstaller take the
// lock of the installation's folder (named after its canonical path, so that
// both programs meet on it whatever spelling they were given) before they
// look at it and hold it while they change it. Nobody else can hold it: where
// the system has private namespaces, a machine-wide installation's lock lies
// in one bound to the Administrators group; elsewhere (XP, or a stub as
// Wine's) the lock's access list admits only the installation's rightful
// users, and a lock that refuses us is reported at once.
#pragma once
#include <windows.h>

// How long a second run waits for the first before it gives up.
const DWORD kInstallationLockWaitMs = 60000;

// The code for a lock that exists with rights that refuse this process: a
// program of another user made it.
const DWORD kLockRefusedError = ERROR_ACCESS_DENIED;

// The name of the lock of |folder| (without a namespace) into |out| of
// |capacity| characters: the product's name and a hash of the folder's
// canonical, upper-cased path. FALSE when it does not fit.
BOOL InstallationLockName(const wchar_t* folder, wchar_t* out, size_t capacity);

// Takes the lock of |folder| for a machine-wide installation (|machine|) or
// the current user's, waiting up to |wait_ms|. ERROR_SUCCESS with |*lock|
// held (a lock abandoned by a run that was killed counts as taken: the
// killed run's leftovers are recognised by the next); WAIT_TIMEOUT when
// another run kept it; kLockRefusedError at once when it exists with rights
// that refuse us; or the error of the mutex. The caller releases it with
// ReleaseInstallationLock.
DWORD AcquireInstallationLock(const wchar_t* folder, BOOL machine, DWORD wait_ms, HANDLE* lock);

// The same for the lock named |name| (a full object name; tests give names
// of their own), with the access list |sddl| (or NULL for the default).
DWORD AcquireNamedLock(const wchar_t* name, const wchar_t* sddl, DWORD wait_ms, HANDLE* lock);

// The message for a lock that could not be had: |status| WAIT_TIMEOUT (busy)
// or kLockRefusedError; NULL for any other code.
const wchar_t* LockFailureText(DWORD status);

// Releases and closes a lock taken by AcquireInstallationLock; |*lock| is
// NULL afterwards. Harmless on NULL.
void ReleaseInstallationLock(HANDLE* lock);
