// Deleting a folder tree that the guard accepted, all or nothing as far as
// Windows lets a program know in advance: first a check that every entry can
// be deleted now, then a delete that never passes through a link.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// What blocks a delete: the Win32 code and the entry.
struct DeleteProblem {
  DWORD code;
  PathBuffer path;
};

// The code for a link that cannot be removed on its own.
const DWORD kLinkNotRemovableError = ERROR_NOT_A_REPARSE_POINT;

enum LinkKind {
  // A junction, a symbolic link, or a file of another reparse kind: removing
  // the entry takes the link away and never what it points to.
  kLinkRemovable,
  // A link that cannot be removed on its own here: a Unix symbolic link under
  // Wine (its reparse data cannot be read, and removing it there reaches the
  // folder it points to), a folder whose real location lies elsewhere, or a
  // folder reparse point that is no link. It is left alone, and the tree that
  // holds it counts as not deletable.
  kLinkNotRemovable,
};

// The kind of the link at |path| (attributes as the listing gave them).
LinkKind ClassifyLink(const wchar_t* path, DWORD attributes);
// The decision itself: for a reparse tag that could be read (|tag_known|) or
// not, on a folder or a file.
LinkKind LinkKindForTag(BOOL tag_known, DWORD tag, BOOL is_folder);

// Checks, changing nothing, that |root| and everything below it could be
// deleted now:
//  - each file opened for delete, and for writing unless it is read-only
//    (Windows refuses to write a running program's files), with no sharing,
//    so that any other open handle shows;
//  - each folder, |root| included, opened for delete with full sharing, so
//    that a process whose current directory it is shows;
//  - each link removable on its own.
// |rename_only| (or NULL) names one file below |root| that needs only to be
// renamable: the uninstaller's own first stage, which runs from the folder
// and is moved aside before the delete.
// Returns ERROR_SUCCESS (also when nothing is at |root|), or the code with
// |problem| naming the entry.
DWORD CheckTreeDeletable(const wchar_t* root, const wchar_t* rename_only, DeleteProblem* problem);

// Deletes |root| and everything below it: files (read-only ones too), each
// folder after its contents, links as links, never entered. Stops at the
// first entry that cannot be removed and returns its code with |problem|
// naming it; a link that cannot be removed on its own is never touched.
// ERROR_SUCCESS also when nothing is at |root|.
DWORD DeleteTreeSafely(const wchar_t* root, DeleteProblem* problem);
