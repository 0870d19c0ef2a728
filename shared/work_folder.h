// The work folder beside an installation: the target's path followed by
// ".Kestrelon-work" (or, when that name is taken by a folder that is not
// ours, by ".Kestrelon-work-" and eight random hexadecimal digits). Setup
// sets the earlier installation aside in its "old" folder and stages the new
// one in a sibling of the target that the work folder's marker names; the
// removal sets aside there what it will delete. The marker records what the
// run was doing, so that a run that was stopped is finished or undone by the
// next run of either program; it is trusted only when the folder and the
// marker are owned by the current user, Administrators or SYSTEM.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "folder_security.h"

enum WorkOperation {
  kWorkUpdate,   // setup: staging, carrying the user's entries, the swap
  kWorkRemoval,  // the uninstaller: setting aside and deleting
};

struct WorkRecord {
  WorkOperation operation;
  PathBuffer target;      // the installation's folder, without a trailing backslash
  PathBuffer work;        // this work folder
  PathBuffer stage;       // update: the staging folder beside the target; "" for a removal
  BOOL delete_user_data;  // removal: the user data goes too
};

// Names inside a work folder.
// |work| + "\" + |name| into |out|; FALSE when it would not fit.
BOOL WorkFolderEntry(const wchar_t* work, const wchar_t* name, PathBuffer out);

// |target| (one trailing backslash dropped) + ".Kestrelon-work" into |out|.
// FALSE when it would not fit in 259 characters.
BOOL MakeWorkFolderPath(const wchar_t* target, PathBuffer out);

// How many characters, at most, the work folder and its "old" folder add to
// a path below the target, and how many the staging folder adds.
size_t WorkFolderOverhead();
size_t StageOverhead();

// Makes a work folder for |record| beside record->target (whose parent
// exists), whose operation and choice the caller has set: the plain name, or
// a fresh one when that is taken; made with the access list of |audience|
// and holding its marker.
// Fills record->work and, for an update, record->stage (a fresh name, not
// made yet). ERROR_SUCCESS or the error of the step that failed (nothing is
// left then).
DWORD CreateWorkFolder(FolderAudience audience, WorkRecord* record);

enum WorkTrust {
  kWorkOurs,       // made by one of the programs for this target, and trusted
  kWorkNotOurs,    // no marker, another marker, another target, a link
  kWorkUntrusted,  // a marker of ours, but the folder or the marker is owned by someone else
};

// Reads the work folder |work| for |target|: kWorkOurs fills |record|.
WorkTrust ReadWorkFolder(const wchar_t* work, const wchar_t* target, WorkRecord* record);

// Calls |visit| for each work folder beside |target| that is ours; folders
// of the family that are not trusted are logged and left alone, except one
// that a run stopped while making it (empty, or holding nothing but the start
// of a marker), which is deleted. Callers hold the installation's lock, so no
// other run is making one. Stops at the first code other than ERROR_SUCCESS
// and returns it.
typedef DWORD (*WorkFolderVisitor)(const WorkRecord& record, void* context);
DWORD ForEachWorkFolder(const wchar_t* target, WorkFolderVisitor visit, void* context);

// The decision on a marker's text (terminated) for |target|: TRUE with
// |record|'s operation, target, stage and choice filled when it is a marker
// of ours that names |target|. Pure.
BOOL ParseWorkMarker(const wchar_t* text, const wchar_t* target, WorkRecord* record);

// Eight random hexadecimal digits into |out| (capacity at least 9).
void RandomSuffix(wchar_t* out);
