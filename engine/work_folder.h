// The one record of unfinished work. A run that changes an installation
// first makes a work folder beside it: the target's path followed by
// ".Kestrelon-work" (or, when that name is taken, by ".Kestrelon-work-" and
// eight random hexadecimal digits), made with a protected access list and
// holding its marker, which records what the run is doing and everything a
// later run needs to finish or undo it: the operation, the target, the
// staging folder, the user data's fate and whose it is, the user's entries
// that an update carries. A voucher in the registry (work_voucher.h) names
// the folder and holds the same text. Setup sets the earlier installation
// aside in the work folder's "old" folder; the removal sets there what it
// will delete. A run that was stopped is finished (a removal) or undone (an
// update) by the next run from this record alone.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "folder_security.h"
#include "ownership.h"
#include "safe_delete.h"
#include "work_voucher.h"

enum WorkOperation {
  kWorkUpdate,   // setup: staging, carrying the user's entries, the swap
  kWorkRemoval,  // the uninstaller: setting aside and deleting
};

struct WorkRecord {
  WorkOperation operation;
  FolderAudience audience;    // whose the installation is: the access list its folders must have
  VoucherRoots roots;         // the roots whose vouchers the run trusts, where it writes its own
  PathBuffer target;          // the installation's folder, without a trailing backslash
  PathBuffer work;            // the work folder
  PathBuffer aside;           // work\old: what was set aside there
  PathBuffer staging_folder;  // update: the staging folder beside the target; "" for a removal
  PathBuffer new_installation;  // update: staging_folder\Kestrelon, the new installation in it
  BOOL delete_user_data;      // removal: the user data goes too
  PathBuffer user_data;       // removal, with delete_user_data: the user data folder chosen (may be "")
  wchar_t user_sid[kSidTextCapacity];  // removal: the user who chose; recovery deletes only that user's data
  PathSet carried;            // update: the user's entries carried into the new installation
  Voucher voucher;            // the identities vouched for
};

// Starts |record| for |operation| on |target| (one trailing backslash
// dropped), its vouchers where a run of this scope and token trusts them
// (VoucherRootsFor). The rest is the caller's to fill before CreateWorkFolder.
void BeginWorkRecord(WorkRecord* record, WorkOperation operation, FolderAudience audience, const wchar_t* target);
void FreeWorkRecord(WorkRecord* record);

// How many characters, at most, the work folder and its "old" folder add to
// a path below the target, and how many the staged installation adds.
size_t WorkFolderOverhead();
size_t StageOverhead();

// Deletes the folder |work| of the family when a run was stopped while it
// made it: the folder is empty, or holds nothing but the start of a marker.
// Nothing in such a folder can be anyone's; anything else keeps it. TRUE
// when it is gone (with any voucher that names it).
BOOL RemoveUnfinishedWorkFolder(const wchar_t* work);

// Makes the work folder for |record| beside record->target (whose parent
// exists): its name, the voucher with the identities of the folder and of
// the earlier installation (when one stands at the target), then the marker.
// Fills record->work, record->aside and, for an update, the staging folder's
// fresh name (not made yet). ERROR_SUCCESS or the error of the step that
// failed (nothing is left then).
DWORD CreateWorkFolder(WorkRecord* record);

// Makes the staging folder of |record|, new and protected from the start,
// and vouches for it. ERROR_SUCCESS, or the error (ERROR_ALREADY_EXISTS when
// anything stands at its name).
DWORD CreateStagingFolder(WorkRecord* record);

// TRUE when the folder |path| is the one |id| (a vouched identity) names,
// opened without following links, and protected for |audience|.
BOOL IsVouchedFolder(const wchar_t* path, const FileId& id, const WorkRecord& record);

// The work is done: deletes the work folder, then withdraws its voucher.
DWORD DeleteWorkFolder(const WorkRecord& record, DeleteProblem* problem);

enum WorkTrust {
  kWorkOurs,       // vouched for, with its marker, for this target, and protected
  kWorkUnvouched,  // its marker names this target, but no voucher this run trusts names it (lost in a power
                   // cut, or only the user's root vouches for it and the run acts for all users)
  kWorkNotOurs,    // no marker, another marker, another target, a link
  kWorkUntrusted,  // vouched for, but its access list lets others change it
  kWorkNoLists,    // a machine-wide one on a volume that keeps no access lists: never acted on
};

// Reads the work folder |work| for |target| with the vouchers of |roots|:
// kWorkOurs fills |record|, kWorkUnvouched its marker's fields (freed by the
// caller in every case).
WorkTrust ReadWorkFolder(const wchar_t* work, const wchar_t* target, VoucherRoots roots, WorkRecord* record);

// What a look beside a target left alone.
struct WorkScan {
  int left;             // folders of the family that were left as they are
  int no_lists;         // of them: machine-wide ones on a volume without access lists
  PathBuffer no_lists_path;
  int unvouched;        // of them: ones whose marker names the target but no trusted voucher names them
  PathBuffer unvouched_path;
  wchar_t unvouched_entries[kPathCapacity * 2];  // the user's entries its marker names, ", "-separated ("" none)
};

// Calls |visit| for each work folder beside |target| that is ours; folders of
// the family that are not are logged and left alone (counted in |scan|, or
// NULL), except one that a run stopped while making it (empty, or holding
// nothing but the start of a marker), which is deleted. Callers hold the
// installation's lock, so no other run is making one. Stops at the first code
// other than ERROR_SUCCESS and returns it.
typedef DWORD (*WorkFolderVisitor)(WorkRecord* record, void* context);
DWORD ForEachWorkFolder(const wchar_t* target, VoucherRoots roots, WorkFolderVisitor visit, void* context,
                        WorkScan* scan);

// |target| (one trailing backslash dropped) followed by |suffix|: the stem of
// a family of folders beside it. FALSE when it would not fit.
BOOL FamilyStem(const wchar_t* target, const wchar_t* suffix, PathBuffer out);

// Fills record->aside and record->new_installation from record->work and
// record->staging_folder. FALSE when a path would not fit.
BOOL FillWorkPaths(WorkRecord* record);

// The marker's text for |record| in a new block of the process heap (freed
// by the caller), |*length| characters and a terminator. NULL when no memory
// can be had.
wchar_t* BuildWorkMarker(const WorkRecord& record, size_t* length);

// The decision on a marker's text (terminated) for |target|: TRUE with
// |record|'s fields filled when it is a marker of ours that names |target|,
// its stage a sibling of the family's name and its carried entries plain
// relative paths. Pure.
BOOL ParseWorkMarker(const wchar_t* text, const wchar_t* target, WorkRecord* record);
