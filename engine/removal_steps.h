// Finishing a removal: the one function that the uninstaller's live run and
// the next run of either program (for a removal that was stopped) call, from
// the work folder's record alone.
#pragma once
#include <windows.h>

#include "path_guard.h"
#include "safe_delete.h"
#include "standard_exit.h"
#include "work_folder.h"

// How a removal ended: kExitSuccess, or the first step that failed (its kind
// tells what is left: kExitRemovalStopped, the installation's folder or the
// work folder; kExitUserDataLeft; kExitRecordsLeft), its code and what it
// left.
struct RemovalReport {
  StandardExit kind;
  DWORD code;
  PathBuffer left;   // the entry, folder or record that is left
  BOOL folder_gone;  // the installation's folder went (it stays for the user's entries)
};

// Called between the records' removal and the work folder's deletion, with
// the report so far.
typedef void (*RecordsGoneFn)(const RemovalReport& so_far, void* context);

// Finishes the removal |record| describes: sets aside what the list at the
// target still names (|look| is the caller's look at the target, or NULL to
// look now), deletes what was set aside, removes the listed folders left
// empty and the installation's folder when nothing is left in it, deletes
// the user data when the record says so and it is the running user's, then
// deletes the work folder and removes the records and shortcuts that name the
// target. With |records_gone| (a waiting first stage, whose file lies in the
// work folder) the records go before the work folder and it is called in
// between. A step that fails and keeps the work stops the removal there: the
// work folder and the records stay, and the next run finishes it. A record
// without a work folder (the live run's, for an empty folder or none) has
// nothing set aside: an empty folder itself goes (|look| tells it is), then
// the user data and the records.
void FinishRemoval(const WorkRecord& record, const FolderLook* look, RecordsGoneFn records_gone, void* context,
                   RemovalReport* report);

// Deletes the user data folder |folder| (none when empty) and the browser's
// keys under HKEY_CURRENT_USER. ERROR_SUCCESS or the folder's error with
// |problem|.
DWORD DeleteUserData(const wchar_t* folder, DeleteProblem* problem);

// Removes the registry records, then the desktop and Start-menu shortcuts
// (the current user's and all users'), that name |folder|. ERROR_SUCCESS, or
// the first failure with |left| naming what stays.
DWORD RemoveRecordsAndShortcuts(const wchar_t* folder, PathBuffer left);
