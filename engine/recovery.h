// Putting right what a run that was stopped left beside an installation:
// both programs call this before they look at a target. Each work folder of
// ours is read, and its record handed to the one function that finishes a
// removal (FinishRemoval) or undoes an update (UndoUpdate, which only setup
// links: the uninstaller leaves a stopped update to setup).
#pragma once
#include <windows.h>

#include "outcome.h"
#include "work_folder.h"

struct RecoveryReport {
  int updates_undone;
  int updates_left;  // stopped updates that this program does not undo
  int removals_finished;
  WorkScan scan;     // family folders left alone
};

// Undoes a stopped update: UndoUpdate, or NULL where updates are left.
// ERROR_SUCCESS when the work folder is gone.
typedef DWORD (*UndoUpdateFn)(const WorkRecord& record);

// Recovers every work folder of ours beside |target|, vouched for in
// |roots|: removals are finished, updates undone with |undo_update| or, when
// it is NULL, counted in report->updates_left and left alone. ERROR_SUCCESS,
// or the error of the look beside the target; a work folder that stays is
// logged (the next run tries again).
DWORD RecoverWorkFolders(const wchar_t* target, VoucherRoots roots, UndoUpdateFn undo_update, RecoveryReport* report);

// The warnings for the user of the stopped runs' folders that were left
// because they cannot be trusted here: a machine-wide one on a drive without
// access lists (kMessageLeftNoAccessLists, with the folder), or one that no
// voucher this run trusts names (kMessageLeftUnvouched, with the folder and
// the user's entries its marker names). Into |warnings|, at most
// kMaxLeftoverWarnings; returns how many. The run goes on after them.
const int kMaxLeftoverWarnings = 2;
int LeftoverWarnings(const RecoveryReport& recovered, RunOutcome* warnings);

// The warnings' texts, the same in both programs.
const size_t kRecoveryMessageRows = 2;
extern const MessageText kRecoveryMessages[kRecoveryMessageRows];
