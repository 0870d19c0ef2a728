// The chosen steps after the copy (the registration records, the emoji font,
// the shortcuts) note each result here. Each result goes to the log; the
// failures are told to the user together, in place of the success message.
#pragma once
#include <windows.h>

#include "outcome.h"

struct StepFailure {
  const wchar_t* step;    // what failed, such as "registry record": a fixed text
  HKEY root;              // the registry root of a record, or NULL
  const wchar_t* detail;  // the key, file or shortcut: a fixed text, or NULL
  DWORD code;             // the Win32 code
};

const int kMaxStepFailures = 16;

struct StepReport {
  int count;  // failures noted; those past kMaxStepFailures are counted, not kept
  StepFailure failures[kMaxStepFailures];
};

// Logs the step and, when |code| is not ERROR_SUCCESS, notes the failure.
// |step| and |detail| must be fixed texts that outlive the report.
void NoteStep(StepReport* report, const wchar_t* step, HKEY root, const wchar_t* detail, DWORD code);

// "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE" or "HKEY_CLASSES_ROOT"; "" for
// any other key.
const wchar_t* RootName(HKEY root);

// The outcome of an installation whose chosen steps failed as |report|
// says (kExitStepFailed, with the first failure's code): its message names
// the installation |path| and every failure with its code, then what to do:
// for an installation for all users (|all_users|) that may be to choose the
// current user's instead; for the current user's, to put right what refused.
RunOutcome StepsFailure(const StepReport& report, const wchar_t* path, BOOL all_users);
