// A silent removal must not end before the removal has: its first stage waits
// for the copy in the temporary folder and returns the copy's exit code. The
// first stage's own program file lies in the folder that the copy deletes,
// and Windows keeps a running program's file: the copy moves it aside into
// the work folder (a rename, which Windows allows), and once the removal is
// done it signals the first stage, waits for it to end and then deletes the
// moved file. The signal is an event named after the first stage's process;
// beside it, a small shared memory of the same name carries the removal's
// outcome, which the first stage returns in place of the copy's exit code.
#pragma once
#include <windows.h>

#include "standard_exit.h"

// First stage: the event that the copy sets when it has removed the
// installation, and the outcome it leaves. Both NULL when either cannot be
// made new (the first stage then waits for the copy's end alone).
struct RemovalSignal {
  HANDLE done;     // the event
  HANDLE outcome;  // the shared memory holding a RunOutcome
};
void CreateRemovalSignal(RemovalSignal* out);
// The outcome the copy left before it set the event; a failure when it left
// none.
RunOutcome SignalledOutcome(const RemovalSignal& signal);
void CloseRemovalSignal(RemovalSignal* signal);

// The first stage that started this process and waits for it.
struct WaitingFirstStage {
  HANDLE done;     // its event
  HANDLE outcome;  // its shared memory for the outcome
  HANDLE process;  // the first stage itself, to wait for its end
};

// Copy: finds the first stage that started this process and waits for it.
// FALSE (both handles NULL) when the parent is no waiting first stage.
BOOL FindWaitingFirstStage(WaitingFirstStage* out);

// Copy: leaves |outcome| to the first stage, tells it that the removal is
// done and waits (bounded) for it to end. The handles are closed afterwards.
void ReleaseFirstStage(WaitingFirstStage* stage, const RunOutcome& outcome);

// Closes the handles without signalling (the removal failed: the first stage
// then returns the copy's exit code).
void CloseFirstStage(WaitingFirstStage* stage);
