// Replacing an installation all or nothing. The payload is copied into the
// work folder beside the target and checked there; only then is the earlier
// installation set aside and the new one put in its place, both by renames
// within one folder. Any failure before the swap leaves the earlier
// installation as it was, and a failed swap is rolled back. The earlier
// files are deleted only once the new ones stand in their place.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "shell_ops.h"

enum UpdateStep {
  kUpdateDone = 0,
  kUpdateInUse,       // an entry of the earlier installation cannot be deleted now (in use, denied, a link)
  kUpdateWorkFolder,  // the work folder could not be made
  kUpdateCopy,        // the copy failed, skipped something, or is not complete
  kUpdateSwap,        // a rename of the swap failed; rolled back
};

struct UpdateOutcome {
  UpdateStep step;  // kUpdateDone on success, else the step that failed
  DWORD code;       // the Win32 code of that step, or the shell copy's own result
  PathBuffer path;  // the entry that blocked or was missing, when one did
};

// Puts right what a run that was killed left beside |target|: a work folder
// of ours. When the target is missing and the earlier installation still lies
// in the work folder (the run was killed between its two renames), it is put
// back first; then the work folder is deleted. A folder that is not ours is
// left alone. Returns ERROR_SUCCESS, or the error that kept the work folder.
DWORD RecoverWorkFolder(const wchar_t* target);

// Replaces |target| (a folder the guard accepted) with the payload: |copy|
// copies |payload_source| (a shell list: the payload folder, or its contents)
// into the work folder, the copy is checked against |payload_folder|, and the
// swap follows. |outcome| tells how it went; the work folder is gone
// afterwards unless its deletion failed after a successful swap (the next run
// removes it).
void ReplaceTarget(const wchar_t* target, const wchar_t* payload_folder, const wchar_t* payload_source,
                   TreeCopyFn copy, UpdateOutcome* outcome);

// ERROR_SUCCESS when every file and folder of |payload| stands in |copied|,
// each file with its size (a shell copy can skip what it cannot read and
// still report success); otherwise the code of the first difference, with
// |missing| naming the entry of |copied|.
DWORD CheckCopy(const wchar_t* copied, const wchar_t* payload, PathBuffer missing);
