// Replacing an installation all or nothing. The payload is copied into a
// staging folder beside the target and checked there, and its installed-
// files list is written; only then are the user's entries of the earlier
// installation carried into it, the earlier installation set aside in the
// work folder and the new one put in its place, all by renames on one
// volume. Any failure before the swap leaves the earlier installation as it
// was, and a failed swap is rolled back. Only what the earlier list names is
// ever deleted, and only once the new installation stands in its place.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "folder_security.h"
#include "install_list.h"
#include "path_guard.h"
#include "shell_ops.h"

enum UpdateStep {
  kUpdateDone = 0,
  kUpdateInUse,       // an entry of the earlier installation cannot be changed now (in use, denied, a link)
  kUpdateWorkFolder,  // the work or staging folder could not be made
  kUpdateCopy,        // the copy failed, skipped something, or is not complete
  kUpdateSwap,        // a rename of the swap failed; rolled back
  kUpdateUserEntry,   // an entry of the user's stands where the new payload has one
  kUpdateList,        // the installed-files list could not be written
};

struct UpdateOutcome {
  UpdateStep step;  // kUpdateDone on success, else the step that failed
  DWORD code;       // the Win32 code of that step, or the shell copy's own result
  PathBuffer path;  // the entry that blocked or was missing, when one did
};

// A rename of the swap; tests give one that fails.
typedef DWORD (*FolderRenameFn)(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name);

struct UpdatePlan {
  const wchar_t* target;          // accepted by the guard
  const FolderLook* look;         // the guard's finding: what stands there and what of it is ours
  const wchar_t* payload_folder;  // the release's "Kestrelon" folder
  const wchar_t* payload_source;  // the shell list to copy: the payload folder, or its contents
  BOOL source_is_folder;          // the list names the folder itself (before Vista): the copy makes the stage
  FolderAudience audience;        // the access list of the new installation
  TreeCopyFn copy;
  FolderRenameFn rename;          // RenameFolderInto in the programs
};

// Replaces plan.target with the payload. |outcome| tells how it went; the
// work and staging folders are gone afterwards unless a deletion failed
// after a successful swap (the next run removes them).
void ReplaceTarget(const UpdatePlan& plan, UpdateOutcome* outcome);

// ERROR_SUCCESS when every file and folder of |payload| stands in |copied|,
// each file with its size (a shell copy can skip what it cannot read and
// still report success); otherwise the code of the first difference, with
// |missing| naming the entry of |copied|. Clears the read-only attribute of
// what was copied, and adds each entry to |list| (or NULL).
DWORD CheckCopy(const wchar_t* copied, const wchar_t* payload, PathBuffer missing, ListWriter* list);

// When the payload folder carries a release list: every entry of the
// payload must be listed with its size and every listed entry must be
// there. ERROR_SUCCESS (also without a release list), ERROR_INVALID_DATA
// with |problem| for a malformed list, or the code of the first difference
// with |entry| naming it.
DWORD CheckPayloadAgainstList(const wchar_t* payload, ListProblem* problem, PathBuffer entry);
