// The exit codes of uninstall.exe without --standard-exit-codes, as the
// README's table gives them, and the mapping from a run's outcome.
#pragma once

#include "outcome.h"

// First stage, interactive: the copy in the temporary folder was started.
const int kRelaunchStarted = 0;
// First stage, interactive: the copy could not be made or started.
const int kRelaunchFailed = 1;
// Removal (and a silent first stage, which returns the removal's code):
// removed (also with the user data or records left), nothing was installed,
// or the user declined.
const int kRemovalDone = 1;
// Removal: nothing was removed, because the installed folder or the user data
// could not be removed now, the registered folder is no installation, another
// run kept the lock, or (silent first stage) the copy could not be started.
const int kRemovalFailed = 0;

// The exit code for |outcome|: with |standard| the standard table's;
// otherwise the codes above, of the interactive first stage when
// |interactive_first_stage|, of the removal (or the silent first stage) when
// not.
inline int UninstallExitCode(const RunOutcome& outcome, BOOL standard, BOOL interactive_first_stage) {
  if (standard) return outcome.kind;
  if (interactive_first_stage) return outcome.kind == kExitSuccess ? kRelaunchStarted : kRelaunchFailed;
  BOOL done = outcome.kind == kExitSuccess || outcome.kind == kExitCancelled || outcome.kind == kExitUserDataLeft ||
              outcome.kind == kExitRecordsLeft;
  return done ? kRemovalDone : kRemovalFailed;
}

// The outcome a first stage read from its copy's exit code |code|, which is of
// the table the copy was asked for (the same as the first stage's).
inline RunOutcome OutcomeOfCopy(DWORD code, BOOL standard) {
  if (standard) return Outcome((StandardExit)code);
  return Outcome(code == (DWORD)kRemovalDone ? kExitSuccess : kExitRemovalStopped);
}
