/*
 * Moves listed entries between two folder trees by relative path, through one loop that serves
 * both directions. Going forward, an entry moves whole or the loop stops. Going back, a name
 * already taken at the destination turns the move into a walk of the source folder, whose children
 * are each tried the same way, recursively.
 */
#include "user_entries.h"

#include "handles.h"
#include "held_move.h"
#include "run_log.h"
#include "tree_walk.h"

namespace {

DWORD MoveBackMerging(HANDLE from_root, HANDLE to_root, PathBuffer relative);

struct MergeContext {
  HANDLE from_root;
  HANDLE to_root;
  wchar_t* relative;
  DWORD status;
};

// Each entry of a folder that stands on both sides goes back on its own.
DWORD MergeChild(const WalkEntry& entry, void* context) {
  MergeContext* merge = static_cast<MergeContext*>(context);
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  size_t length = TextLength(merge->relative);
  if (!JoinPath(merge->relative, kPathCapacity, merge->relative, entry.name)) return ERROR_FILENAME_EXCED_RANGE;
  DWORD status = MoveBackMerging(merge->from_root, merge->to_root, merge->relative);
  // Cuts the shared path back for the next sibling: with "a" and child "b" it was "a\b", and
  // length 1 restores "a".
  merge->relative[length] = L'\0';
  if (status != ERROR_SUCCESS && merge->status == ERROR_SUCCESS) merge->status = status;
  // The recursive call has already moved or merged this folder, so the walk must not enter it too.
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

DWORD MoveBackMerging(HANDLE from_root, HANDLE to_root, PathBuffer relative) {
  DWORD status = MoveRelative(from_root, to_root, relative, relative);
  LogStep("carried back", relative, status);
  // Nothing left to move counts as success, so an undo that was stopped can run again over the
  // same entries.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_ALREADY_EXISTS) return status;
  OwnedHandle folder;
  // If the source cannot be opened for merging, the name collision is what gets reported, not the
  // open error.
  if (OpenInside(from_root, relative, TextLength(relative), kInsideExisting, folder.out()) != ERROR_SUCCESS) return status;
  MergeContext merge = {from_root, to_root, relative, ERROR_SUCCESS};
  PathBuffer shown;
  // The walk gets its own copy because MergeChild changes relative while it runs.
  if (CopyInto(shown, relative) != kBoundedOk) shown[0] = L'\0';
  DWORD walked = WalkHeldTree({folder.get(), shown}, 0, MergeChild, &merge);
  // The emptied folder goes with the stage.
  return walked != ERROR_SUCCESS ? walked : merge.status;
}

}  // namespace

namespace {

// Moves |entries| from below |from| to the same places below |to|: forward
// each whole, stopping at the first failure; back merging into the folders
// that stand there, trying all.
DWORD MoveEntries(const wchar_t* from, const wchar_t* to, const PathSet& entries, BOOL back, DeleteProblem* problem) {
  problem->code = ERROR_SUCCESS;
  if (entries.count == 0) return ERROR_SUCCESS;
  OwnedHandle from_root, to_root;
  DWORD status = OpenFolderPair(from, to, from_root.out(), to_root.out());
  if (status != ERROR_SUCCESS) return NoteFirstProblem(problem, status, from);
  for (const wchar_t* at = FirstPath(entries); (back || status == ERROR_SUCCESS) && at != NULL;
       at = NextPath(entries, at)) {
    PathBuffer relative;
    // Merging appends child names in place, so it needs a writable buffer of full capacity, not
    // the set's own text.
    DWORD moved = !back                                ? MoveRelative(from_root.get(), to_root.get(), at, at)
                  : CopyInto(relative, at) == kBoundedOk ? MoveBackMerging(from_root.get(), to_root.get(), relative)
                                                         : ERROR_FILENAME_EXCED_RANGE;
    if (!back) LogStep2("carried", at, to, moved);
    if (moved != ERROR_SUCCESS) status = NoteFirstProblem(problem, moved, at);
  }
  return problem->code;
}

}  // namespace

DWORD CarryUserEntries(const wchar_t* from, const wchar_t* to, const PathSet& entries, DeleteProblem* problem) {
  return MoveEntries(from, to, entries, FALSE, problem);
}

DWORD CarryBack(const wchar_t* from, const wchar_t* to, const PathSet& entries, DeleteProblem* problem) {
  return MoveEntries(from, to, entries, TRUE, problem);
}
