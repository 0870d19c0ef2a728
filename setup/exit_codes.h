// The exit codes of kestrelon_setup.exe without --standard-exit-codes, as the
// README's table gives them, and the mapping from a run's outcome.
#pragma once

#include "outcome.h"

// Unattended: the files are installed and every chosen step worked.
const int kSetupExitInstalled = 1;
// Unattended: nothing was installed (no valid path, no memory for the default
// folder, a refused target, a failed copy, another run kept the lock), or the
// files are installed but a chosen step failed; the message (or the log)
// tells which.
const int kSetupExitFailed = 0;
// The window road ends with the code of its quit message; the window reports
// by its messages.
const int kSetupExitWindow = 0;

// The exit code for |outcome|: with |standard| the standard table's,
// otherwise the codes above for the unattended road or the window.
inline int SetupExitCode(const RunOutcome& outcome, BOOL standard, BOOL unattended) {
  if (standard) return outcome.kind;
  if (!unattended) return kSetupExitWindow;
  return outcome.kind == kExitSuccess ? kSetupExitInstalled : kSetupExitFailed;
}
