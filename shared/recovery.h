// Putting right what a run that was stopped left beside an installation:
// both programs call this before they look at a target. An update is
// undone: the earlier installation and the user's entries go back to their
// places and the staging folder goes. A removal is finished: what was set
// aside is deleted, and the user data (when the marker says so), the records
// and the shortcuts that name the folder go.
#pragma once
#include <windows.h>

#include "work_folder.h"

struct RecoveryReport {
  int updates_undone;
  int updates_left;  // stopped updates that this program does not undo
  int removals_finished;
};

// Undoes a stopped update (setup's; the uninstaller leaves that to setup).
typedef DWORD (*UndoUpdateFn)(const WorkRecord& record);

// Recovers every work folder of ours beside |target|: removals are
// finished, updates undone with |undo_update| or, when it is NULL, counted in
// report->updates_left and left alone. ERROR_SUCCESS, or the first error
// that kept a work folder (logged; the next run tries again).
DWORD RecoverWorkFolders(const wchar_t* target, UndoUpdateFn undo_update, RecoveryReport* report);
