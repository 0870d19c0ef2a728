// Putting right what a run that was stopped left beside an installation:
// both programs call this before they look at a target. An update is
// undone: the earlier installation and the user's entries go back to their
// places and the staging folder goes. A removal is finished: what was set
// aside is deleted, and the user data (when the marker says so), the records
// and the shortcuts that name the folder go.
#pragma once
#include <windows.h>

struct RecoveryReport {
  int updates_undone;
  int removals_finished;
};

// Recovers every work folder of ours beside |target|. ERROR_SUCCESS, or the
// first error that kept a work folder (logged; the next run tries again).
DWORD RecoverWorkFolders(const wchar_t* target, RecoveryReport* report);
