#include "installation_lock.h"

#include "handles.h"

namespace {
// Another user's mutex may deny us even the right to wait on it: then look
// again at this interval until the time is up.
const DWORD kDeniedPollMs = 250;
}  // namespace

DWORD AcquireInstallationLock(const wchar_t* name, DWORD wait_ms, HANDLE* lock) {
  *lock = NULL;
  DWORD start = GetTickCount();
  for (;;) {
    HANDLE mutex = CreateMutexW(NULL, FALSE, name);
    if (mutex != NULL) {
      DWORD elapsed = GetTickCount() - start;
      DWORD waited = WaitForSingleObject(mutex, elapsed < wait_ms ? wait_ms - elapsed : 0);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        *lock = mutex;
        return ERROR_SUCCESS;
      }
      DWORD error = waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
      CloseHandleAndReset(&mutex);
      return error;
    }
    DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED) return error;
    if (GetTickCount() - start >= wait_ms) return WAIT_TIMEOUT;
    Sleep(kDeniedPollMs);
  }
}

void ReleaseInstallationLock(HANDLE* lock) {
  if (*lock == NULL) return;
  ReleaseMutex(*lock);
  CloseHandleAndReset(lock);
}
