#include "standard_exit.h"

#include <windows.h>

#include "installation_lock.h"

namespace {
// Nothing attempted yet: what a window closed without installing reports.
int Recorded = kExitCancelled;
}  // namespace

void RecordExit(int code) { Recorded = code; }

int RecordedExit() { return Recorded; }

StandardExit LockExit(unsigned long status) {
  return status == WAIT_TIMEOUT ? kExitBusy : status == kLockRefusedError ? kExitLockRefused : kExitOther;
}
