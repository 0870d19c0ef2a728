// A folder of one run's own under the temporary folder. Run as SYSTEM (a
// management tool's quiet removal), %TEMP% is the system's temporary folder,
// where every user can create files: the uninstaller never writes to a name
// there that someone else could have made first. It makes a new folder with
// an unguessable name and an access list for the user alone (and, for an
// elevated run, a high label that the same user's unelevated programs cannot
// write through), and writes only inside it.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// Makes a new private folder under the temporary folder into |out|.
// ERROR_SUCCESS, or the error (an existing folder is never reused).
DWORD CreatePrivateTempFolder(PathBuffer out);

// The same under |temp| (no trailing backslash): a few tries, each at a new
// name, and never a folder that exists.
DWORD CreatePrivateFolderIn(const wchar_t* temp, PathBuffer out);

// TRUE when |name| is a private folder's name: the family's prefix and
// sixteen hexadecimal digits. Pure.
BOOL IsPrivateTempName(const wchar_t* name);

// Removes the private folders of the current user under the temporary
// folder that no running copy holds (a running program's file cannot be
// deleted): those protected for the user that hold nothing but the
// uninstaller's copy, with the restart deletions that name them. Others are
// left alone.
void RemoveStalePrivateFolders();

// When this program runs from a private folder, asks Windows to delete its
// file and the folder at the next restart (where this user may: an
// administrator or SYSTEM); no process that outlives it can. TRUE when
// asked. Never in a temporary folder where others may create names (SYSTEM's
// is such a one): once the folder is gone, its freed name could be made a
// junction, and the deletion at restart would follow it.
BOOL LeavePrivateFolderToRestart();

// TRUE when a restart deletion of a folder in the temporary folder |temp|
// can be left: nobody else may create a name there, and the run is not
// SYSTEM's.
BOOL RestartDeletionIsSafeIn(const wchar_t* temp);

// Removes the restart deletions that name |folder| or anything below it
// from the system's list, so that none outlives the folder.
void ForgetRestartDeletions(const wchar_t* folder);
