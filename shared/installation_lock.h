// One installation at a time. Setup and the uninstaller take the same named
// mutex before they look at a target and hold it to their end, so that two
// runs never work on one installation together.
#pragma once
#include <windows.h>

// How long a second run waits for the first before it gives up.
const DWORD kInstallationLockWaitMs = 60000;

// Takes the lock |name| (kInstallationMutex; tests give names of their own),
// waiting up to |wait_ms|. ERROR_SUCCESS with |*lock| held
// (a lock abandoned by a run that was killed counts as taken: the killed
// run's leftovers are recognised by the next); WAIT_TIMEOUT when another run
// kept it, |*lock| then NULL; or the error of the mutex. The caller releases
// it with ReleaseInstallationLock.
DWORD AcquireInstallationLock(const wchar_t* name, DWORD wait_ms, HANDLE* lock);

// Releases and closes a lock taken by AcquireInstallationLock; |*lock| is
// NULL afterwards. Harmless on NULL.
void ReleaseInstallationLock(HANDLE* lock);
