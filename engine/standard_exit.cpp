/*
 * Maps a failed lock attempt's status to an exit code.
 */
#include "standard_exit.h"

#include "installation_lock.h"

StandardExit LockExit(DWORD status) {
  if (status == WAIT_TIMEOUT) return kExitBusy;
  if (status == kLockRefusedError) return kExitLockRefused;
  // Any unlisted status, even ERROR_SUCCESS, becomes kExitOther: call only after failure.
  return status == kLockTakenError ? kExitLockTaken : kExitOther;
}
