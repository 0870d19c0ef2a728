#include "standard_exit.h"

#include "installation_lock.h"

StandardExit LockExit(DWORD status) {
  return status == WAIT_TIMEOUT ? kExitBusy : status == kLockRefusedError ? kExitLockRefused : kExitOther;
}
