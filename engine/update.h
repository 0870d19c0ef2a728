// Replacing an installation all or nothing. The payload is copied into a
// staging folder beside the target and checked there, and its installed-
// files list is written; only then are the user's entries of the earlier
// installation carried into it, the earlier installation set aside in the
// work folder and the new one put in its place, all by renames on one
// volume. Whatever fails after the work folder is made is undone by
// UndoUpdate, the one function that the next run calls for an update that was
// stopped. Only what the earlier list names is ever deleted, and only once
// the new installation stands in its place.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "folder_security.h"
#include "path_guard.h"
#include "held_move.h"
#include "payload_check.h"
#include "shell_ops.h"
#include "work_folder.h"

enum UpdateStep {
  kUpdateDone = 0,
  kUpdateInUse,       // an entry of the earlier installation cannot be changed now (in use, denied, a link)
  kUpdateWorkFolder,  // the work or staging folder could not be made
  kUpdateCopy,        // the copy failed, skipped something, holds something else, or is not complete
  kUpdateSwap,        // a rename of the swap failed; rolled back
  kUpdateUserEntry,   // an entry of the user's stands where the new payload has one
  kUpdateList,        // the installed-files list could not be written
  kUpdatePayload,     // a staged file's contents are not those its release list gives
};

struct UpdateOutcome {
  UpdateStep step;  // kUpdateDone on success, else the step that failed
  DWORD code;       // the Win32 code of that step, or the shell copy's own result
  PathBuffer path;  // the entry that blocked or was missing, when one did
};

struct UpdatePlan {
  const wchar_t* target;          // accepted by the guard
  const FolderLook* look;         // the guard's finding: what stands there, what of it is ours, what is in use
  const Payload* payload;         // the release's payload, walked once
  const wchar_t* payload_source;  // the shell list to copy: the payload folder, or its contents
  FolderAudience audience;        // the access list of the new installation
  TreeCopyFn copy;
  FolderRenameFn rename;          // RenameFolderInto in the programs
};

// The steps of an update, in the order they run.
enum UpdateAction {
  kUpdateCheckInUse,       // what of the earlier installation cannot change now stops it
  kUpdateCheckUserEntries, // a user's entry where the payload has one of that name stops it
  kUpdateMakeWorkFolder,   // the work folder with its voucher and marker
  kUpdateStagePayload,     // the payload copied beside the target, checked, protected, listed
  kUpdateCarryUserEntries, // the user's entries into the new installation
  kUpdateSetAside,         // the earlier installation (or the empty folder) into the work folder
  kUpdatePutInPlace,       // the new installation renamed to the target
  kUpdateDiscardWork,      // the stage and the work folder, with the earlier installation, deleted
};

const int kMaxUpdateActions = 8;

struct UpdateSteps {
  UpdateAction actions[kMaxUpdateActions];
  int count;
};

// The steps that replace a target the guard found in |state| (absent, empty,
// or an installation with or without its list) holding |user_entries|
// entries of the user's. Pure: the update runs exactly these.
UpdateSteps PlanUpdate(FolderState state, DWORD user_entries);

// Replaces plan.target with the payload, by the steps PlanUpdate gives for
// the guard's look. |outcome| tells how it went; the
// work and staging folders are gone afterwards unless undoing a failure
// failed (the next run undoes it then).
void ReplaceTarget(const UpdatePlan& plan, UpdateOutcome* outcome);

// Undoes the update |record| describes, from whatever moment it stopped at:
// the earlier installation goes back to the target when it lies aside (when
// it is the one vouched for), the user's entries the record names go back
// from the staged installation, and the staging and work folders go. After a
// swap that was complete it only clears up. ERROR_SUCCESS when the work
// folder is gone, or the error that kept it (logged; the next run tries
// again).
DWORD UndoUpdate(const WorkRecord& record);
