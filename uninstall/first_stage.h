// A silent removal must not end before the removal has: its first stage waits
// for the copy in the temporary folder and returns the copy's exit code. The
// first stage's own program file lies in the folder that the copy deletes,
// and Windows keeps a running program's file: the copy moves it aside into
// the work folder (a rename, which Windows allows), and once the removal is
// done it signals the first stage, waits for it to end and then deletes the
// moved file. The signal is an event; beside it, a small shared memory
// carries the removal's outcome, which the first stage returns in place of
// the copy's exit code. Neither has a name: the copy inherits them with a
// handle to the first stage itself, and their values travel on its command
// line (--first-stage=), so no other program can make them first or adopt
// them (in session 0 every service shares one namespace).
#pragma once
#include <windows.h>

#include "outcome.h"
#include "uninstall_options.h"

// First stage: makes the event (not set), the shared memory (holding a
// failure until the copy writes its outcome) and a handle to this process,
// all inheritable, into |out|. All NULL when any cannot be made (the first
// stage then waits for the copy's end alone).
void CreateRemovalSignal(FirstStageHandles* out);
// The outcome the copy left before it set the event; a failure when it left
// none.
RunOutcome SignalledOutcome(const FirstStageHandles& signal);
// Closes the handles and sets them NULL. Harmless on NULL.
void CloseFirstStageHandles(FirstStageHandles* handles);

// Copy: takes the handles that its first stage passed, |given| (parsed from
// --first-stage=), when they are the first stage's: the process handle is
// the parent of this process, the event can be set and the memory mapped.
// FALSE (|*out| all NULL) otherwise; nothing is ever looked up by name.
BOOL FindWaitingFirstStage(const FirstStageHandles& given, FirstStageHandles* out);

// Copy: leaves |outcome| to the first stage, tells it that the removal is
// done and waits (bounded) for it to end. The handles are closed afterwards.
void ReleaseFirstStage(FirstStageHandles* stage, const RunOutcome& outcome);
