// The steps of a removal that both programs take: the uninstaller when it
// removes an installation, and either program when it finishes a removal
// that was stopped (its work folder's marker tells what was chosen).
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "install_list.h"
#include "safe_delete.h"
#include "work_folder.h"

// LOCALAPPDATA + "\Kestrelon\User Data" into |out|. The value must be a full
// path; an empty or relative one (or one that does not fit) names no folder
// of ours and gives FALSE.
BOOL MakeUserDataPath(PathBuffer out);

// Deletes the user data folder |folder| (or none, when empty) and the
// browser's keys under HKEY_CURRENT_USER.
void DeleteUserData(const wchar_t* folder);

// Removes the registry records, then the desktop and Start-menu shortcuts
// (the current user's and all users'), that name |folder|.
void RemoveRecordsAndShortcuts(const wchar_t* folder);

// Deletes the set-aside folder of |record|, then removes the folders of
// the installation that |list| names and that are empty now, and the
// installation's folder when nothing is left in it. ERROR_SUCCESS, or the
// delete's error with |problem|. |*folder_gone| tells whether the
// installation's folder is gone.
DWORD DeleteSetAside(const WorkRecord& record, const InstallList& list, BOOL* folder_gone, DeleteProblem* problem);
