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
  OwnedHandle inside, moved;  // the folder below |aside| that takes it, when it is not at the top
  DWORD status = ERROR_SUCCESS;
  if (parent_length > 0) status = OpenInside(set.aside, entry.relative, parent_length - 1, kInsideCreate, inside.out());
  HANDLE parent = parent_length > 0 ? inside.get() : set.aside;
  if (status == ERROR_SUCCESS && mixed) {
    status = CreateFolderRelative({parent, entry.name, entry.name_length}, kMoveFolderRights, NULL, moved.out());
    if (status == ERROR_ALREADY_EXISTS) status = ERROR_SUCCESS;  // made by a run that was stopped
  } else if (status == ERROR_SUCCESS && entry.event == kWalkFolder) {
    status = RenameHeld(entry.folder, parent, entry.name, entry.name_length, entry.path);
  } else if (status == ERROR_SUCCESS) {
    status = OpenToMove(entry.parent, entry.name, entry.name_length, moved.out());
    if (status == ERROR_SUCCESS) status = RenameHeld(moved.get(), parent, entry.name, entry.name_length, entry.path);
  }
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

// The aside folder |aside_name| in the work folder |work|, made or opened to
// be filled entry by entry (an aside folder that a stopped run left is
// filled so). ERROR_SUCCESS with |*aside| NULL when no user's entry stays
// and no such folder stands: the installed folder is renamed whole, and the
// work folder is not held open for that.
DWORD OpenAsideFolder(const wchar_t* work, const wchar_t* aside_name, const Ownership& ownership, HANDLE* aside) {
  *aside = NULL;
  OwnedHandle work_root;
  DWORD status = OpenFolderChecked(work, kMoveFolderRights, work_root.out());
  if (status != ERROR_SUCCESS) return status;
  size_t length = TextLength(aside_name);
  BOOL begun = FALSE;
  {
    OwnedHandle existing;
    begun = OpenRelative({work_root.get(), aside_name, length}, FILE_READ_ATTRIBUTES, kShareAll, kOpenAny,
                         existing.out()) == ERROR_SUCCESS;
  }
  if (ownership.users.count == 0 && !begun) return ERROR_SUCCESS;
  return OpenInside(work_root.get(), aside_name, length, kInsideCreate, aside);
}

// The folders of |list| in the held |root| (at |folder|) that hold nothing
// any more marked for deletion, deepest first; |*empty_now| when the root
// itself then holds nothing.
DWORD EmptyListedFolders(HANDLE root, const wchar_t* folder, const InstallList& list, DeleteProblem* problem,
                         BOOL* empty_now) {
  EmptyContext empty = {&list, problem};
  DWORD status = WalkHeldTree({root, folder}, kWalkForChange, RemoveIfEmpty, &empty);
  if (status == ERROR_SUCCESS && problem != NULL && problem->code != ERROR_SUCCESS) status = problem->code;
  FolderListing listing = {NULL, 0, FALSE};
  SIZE_T cursor = 0;
  ListedEntry entry;
  *empty_now = status == ERROR_SUCCESS && ListFolder(root, &listing) == ERROR_SUCCESS &&
               !NextListedEntry(listing, &cursor, &entry);
  FreeFolderListing(&listing);
  return status;
}

}  // namespace

DWORD SetAsideListed(const wchar_t* folder, const InstallList& list, const Ownership& ownership, const wchar_t* aside,
                     DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  PathBuffer work;
  const wchar_t* aside_name = NULL;
  if (!SplitFolderPath(aside, work, &aside_name)) return NoteFirstProblem(problem, ERROR_INVALID_NAME, aside);
  OwnedHandle aside_root;
  DWORD status = OpenAsideFolder(work, aside_name, ownership, aside_root.out());
  if (status == ERROR_SUCCESS && aside_root.get() == NULL) {
    status = RetryFolderRename(RenameFolderInto, folder, work, aside_name);
    LogStep2("set aside whole", folder, aside, status);
    return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
  }
  if (status != ERROR_SUCCESS) return NoteFirstProblem(problem, status, aside);
  SetAsideContext set = {&list, &ownership, aside_root.get(), problem};
  status = WalkTree(folder, kWalkForChange, SetAsideEntry, &set);
  if (status == ERROR_SUCCESS) {
    // The list last: until it goes, the folder is still an installation.
    OwnedHandle folder_root;
    status = OpenFolderChecked(folder, kMoveFolderRights, folder_root.out());
    if (status == ERROR_SUCCESS) status = MoveRelative(folder_root.get(), aside_root.get(), kInstallListFile, folder);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
  }
  return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
}

DWORD RemoveEmptyListedFolders(const wchar_t* folder, const InstallList& list, BOOL* gone, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  *gone = FALSE;
  OwnedHandle root;
  DWORD status = OpenFolderChecked(folder, 0, root.out());
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    *gone = TRUE;
    return ERROR_SUCCESS;
  }
  BOOL empty_now = FALSE;
  if (status == ERROR_SUCCESS) status = EmptyListedFolders(root.get(), folder, list, problem, &empty_now);
  // The folder is let go before it is opened again to go itself.
  root.reset();
  // Left for the user's entries: that is no failure. Emptied, it must go.
  if (empty_now) {
    status = OpenFolderChecked(folder, DELETE, root.out());
    if (status == ERROR_SUCCESS) status = MarkForDeletion(root.get());
  }
  *gone = empty_now && status == ERROR_SUCCESS;
  return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, folder);
}
