// Deleting a folder tree that the guard accepted, all or nothing as far as
// Windows lets a program know in advance: first a check that every entry can
// be deleted now, then a delete by handle that never passes through a link.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "link_entry.h"
#include "tree_walk.h"
#include "nt_file.h"

// What blocks a delete: the Win32 code and the entry.
struct DeleteProblem {
  DWORD code;
  PathBuffer path;
};

// The code for an entry that is no longer what the listing showed (it was
// swapped while the walk ran): it is left alone.
const DWORD kEntryChangedError = ERROR_FILE_INVALID;

// Notes |code| at |path| in |problem| (which may be NULL) unless it already
// holds a failure: the first one is what stopped the step. Returns |code|.
DWORD NoteFirstProblem(DeleteProblem* problem, DWORD code, const wchar_t* path);

// Logs |step| of a check or delete of |path| that gave |status|: the path
// when it succeeded, the entry that stopped it (|problem|) when it failed.
void LogDeleteStep(const char* step, const wchar_t* path, DWORD status, const DeleteProblem& problem);

// Checks, changing nothing, that |root| and everything below it could be
// deleted now:
//  - each file opened for delete and for writing its data and attributes,
//    with no sharing, so that any other open handle shows; a read-only file
//    has its attribute cleared for the test (Windows lets a running
//    program's image be opened for delete, never for writing) and put back;
//  - each folder, |root| included, opened for delete with full sharing, so
//    that a process whose current directory it is shows;
//  - each link removable on its own.
// |rename_only| (or NULL) names one file below |root| that needs only to be
// renamable: the uninstaller's own first stage, which runs from the folder
// and is moved aside before the delete.
// Returns ERROR_SUCCESS (also when nothing is at |root|), or the code with
// |problem| naming the entry. A root that cannot be looked at is no "nothing
// there": its error is returned.
DWORD CheckTreeDeletable(const wchar_t* root, const wchar_t* rename_only, DeleteProblem* problem);

// Deletes |root| and everything below it by handle: files (read-only ones
// too; the read-only attribute is put back when the file has another name,
// which shares it), each folder after its contents, links as links, never entered; an
// entry that is no longer the one listed stops the delete. Sharing
// violations are tried again for about two seconds, each retry logged.
// Stops at the first entry that cannot be removed and returns its code with
// |problem| naming it. ERROR_SUCCESS also when nothing is at |root|.
DWORD DeleteTreeSafely(const wchar_t* root, DeleteProblem* problem);

// Checks what the walk reports as CheckTreeDeletable does (the walk must run
// with kWalkForChange). ERROR_SUCCESS or the code.
DWORD CheckWalkedEntry(const WalkEntry& entry, const wchar_t* rename_only);
