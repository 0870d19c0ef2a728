#include "set_aside.h"

#include "bounded_string.h"
#include "handles.h"
#include "held_move.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "tree_walk.h"

namespace {


struct SetAsideContext {
  const InstallList* list;
  const Ownership* ownership;
  HANDLE aside;
  DeleteProblem* problem;
};

// Moves one listed entry to its place below |aside|: a folder that holds
// user's entries is made there, the others renamed.
DWORD MoveAside(const SetAsideContext& set, const WalkEntry& entry, BOOL mixed) {
  size_t parent_length = entry.relative_length - entry.name_length;
  HANDLE parent = set.aside, moved = NULL;
  DWORD status = parent_length == 0 ? ERROR_SUCCESS : OpenInside(set.aside, entry.relative, parent_length - 1, TRUE, &parent);
  if (status == ERROR_SUCCESS && mixed) {
    status = CreateFolderRelative({parent, entry.name, entry.name_length}, kMoveFolderRights, NULL, &moved);
    if (status == ERROR_ALREADY_EXISTS) status = ERROR_SUCCESS;  // made by a run that was stopped
  } else if (status == ERROR_SUCCESS && entry.event == kWalkFolder) {
    status = RenameHeld(entry.folder, parent, entry.name, entry.name_length, entry.path);
  } else if (status == ERROR_SUCCESS) {
    status = OpenToMove(entry.parent, entry.name, entry.name_length, &moved);
    if (status == ERROR_SUCCESS) status = RenameHeld(moved, parent, entry.name, entry.name_length, entry.path);
  }
  CloseHandleAndReset(&moved);
  if (parent != set.aside) CloseHandleAndReset(&parent);
  return status;
}

DWORD SetAsideEntry(const WalkEntry& entry, void* context) {
  SetAsideContext* set = static_cast<SetAsideContext*>(context);
  if (entry.event == kWalkFolderDone || IsListFile(entry)) return ERROR_SUCCESS;
  if (!IsOurs(*set->list, entry)) return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
  BOOL mixed = entry.event == kWalkFolder && PathSetHolds(set->ownership->mixed, entry.relative, entry.relative_length);
  DWORD status = MoveAside(*set, entry, mixed);
  LogStep("set aside", entry.path, status);
  if (status != ERROR_SUCCESS) return NoteFirstProblem(set->problem, status, entry.path);
  return entry.event == kWalkFolder && !mixed ? kWalkSkipContents : ERROR_SUCCESS;
}

struct EmptyContext {
  const InstallList* list;
  DeleteProblem* problem;
};

DWORD RemoveIfEmpty(const WalkEntry& entry, void* context) {
  EmptyContext* empty = static_cast<EmptyContext*>(context);
  if (entry.event == kWalkFolderDone && IsOurs(*empty->list, entry)) {
    // A folder that still holds anything stays: the mark is refused.
    DWORD status = MarkForDeletion(entry.folder);
    if (status != ERROR_SUCCESS && status != ERROR_DIR_NOT_EMPTY) NoteFirstProblem(empty->problem, status, entry.path);
  }
  return entry.event == kWalkLink || (entry.event == kWalkFolder && !IsOurs(*empty->list, entry)) ? kWalkSkipContents
                                                                                                 : ERROR_SUCCESS;
}

}  // namespace

DWORD SetAsideListed(const wchar_t* folder, const InstallList& list, const Ownership& ownership, const wchar_t* aside,
                     DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  PathBuffer work;
  const wchar_t* aside_name = NULL;
  if (!SplitFolderPath(aside, work, &aside_name)) return NoteFirstProblem(problem, ERROR_INVALID_NAME, aside);
  HANDLE aside_root = NULL, work_root = NULL;
  DWORD status = OpenFolderChecked(work, kMoveFolderRights, &work_root);
  // An aside folder that a stopped run left is filled entry by entry.
  HANDLE existing = NULL;
  BOOL begun = status == ERROR_SUCCESS && OpenRelative({work_root, aside_name, TextLength(aside_name)}, FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, &existing) == ERROR_SUCCESS;
  CloseHandleAndReset(&existing);
  if (status == ERROR_SUCCESS && ownership.users.count == 0 && !begun) {
    CloseHandleAndReset(&work_root);
    status = RetryFolderRename(RenameFolderInto, folder, work, aside_name);
    LogStep2("set aside whole", folder, aside, status);
    return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
  }
  if (status == ERROR_SUCCESS) status = OpenInside(work_root, aside_name, TextLength(aside_name), TRUE, &aside_root);
  CloseHandleAndReset(&work_root);
  if (status != ERROR_SUCCESS) return NoteFirstProblem(problem, status, aside);
  SetAsideContext set = {&list, &ownership, aside_root, problem};
  status = WalkTree(folder, kWalkForChange, SetAsideEntry, &set);
  if (status == ERROR_SUCCESS) {
    // The list last: until it goes, the folder is still an installation.
    HANDLE folder_root = NULL;
    status = OpenFolderChecked(folder, kMoveFolderRights, &folder_root);
    if (status == ERROR_SUCCESS) status = MoveRelative(folder_root, aside_root, kInstallListFile, folder);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    CloseHandleAndReset(&folder_root);
  }
  CloseHandleAndReset(&aside_root);
  return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
}

DWORD RemoveEmptyListedFolders(const wchar_t* folder, const InstallList& list, BOOL* gone, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  *gone = FALSE;
  HANDLE root = NULL;
  DWORD status = OpenFolderChecked(folder, 0, &root);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    *gone = TRUE;
    return ERROR_SUCCESS;
  }
  EmptyContext empty = {&list, problem};
  if (status == ERROR_SUCCESS) status = WalkHeldTree({root, folder}, kWalkForChange, RemoveIfEmpty, &empty);
  if (status == ERROR_SUCCESS && problem != NULL && problem->code != ERROR_SUCCESS) status = problem->code;
  FolderListing listing = {NULL, 0, FALSE};
  SIZE_T cursor = 0;
  ListedEntry entry;
  BOOL empty_now = status == ERROR_SUCCESS && ListFolder(root, &listing) == ERROR_SUCCESS &&
                   !NextListedEntry(listing, &cursor, &entry);
  FreeFolderListing(&listing);
  CloseHandleAndReset(&root);
  // Left for the user's entries: that is no failure. Emptied, it must go.
  if (empty_now) status = OpenFolderChecked(folder, DELETE, &root);
  if (empty_now && status == ERROR_SUCCESS) status = MarkForDeletion(root);
  *gone = empty_now && status == ERROR_SUCCESS;
  CloseHandleAndReset(&root);
  return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
}
