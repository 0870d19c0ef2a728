#include "set_aside.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "tree_walk.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kFolderRights = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE |
                            FILE_ADD_SUBDIRECTORY;
const int kMaxDepth = kPathCapacity / 2 + 2;

DWORD Problem(DeleteProblem* problem, DWORD code, const wchar_t* path) {
  if (problem != NULL) {
    problem->code = code;
    if (CopyInto(problem->path, path) != kBoundedOk) problem->path[0] = L'\0';
  }
  return code;
}

// Appends |text| (|length| characters) and its terminator to a block of paths.
BOOL AddPath(wchar_t** block, DWORD* used, DWORD* capacity, DWORD* count, const wchar_t* text, size_t length) {
  DWORD needed = *used + (DWORD)length + 1;
  if (needed > *capacity) {
    DWORD grown_capacity = *capacity == 0 ? 4096 : *capacity * 2;
    while (grown_capacity < needed) grown_capacity *= 2;
    wchar_t* grown = *block == NULL
                         ? static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, grown_capacity * sizeof(wchar_t)))
                         : static_cast<wchar_t*>(HeapReAlloc(GetProcessHeap(), 0, *block, grown_capacity * sizeof(wchar_t)));
    if (grown == NULL) return FALSE;
    *block = grown;
    *capacity = grown_capacity;
  }
  CopyMemory(*block + *used, text, length * sizeof(wchar_t));
  (*block)[*used + length] = L'\0';
  *used = needed;
  ++*count;
  return TRUE;
}

BOOL IsListFile(const WalkEntry& entry) {
  return entry.depth == 1 && entry.event == kWalkFile && lstrcmpiW(entry.name, kInstallListFile) == 0;
}

// Is the walked entry ours by the list? Links never are.
BOOL Listed(const InstallList& list, const WalkEntry& entry) {
  if (entry.event == kWalkLink) return FALSE;
  if (IsListFile(entry)) return TRUE;
  return IsListed(list, entry.relative, entry.relative_length, entry.event != kWalkFile);
}

struct FindContext {
  const InstallList* list;
  Ownership* ownership;
  BOOL holds[kMaxDepth];  // the folder at each depth holds user's entries
};

DWORD FindEntry(const WalkEntry& entry, void* context) {
  FindContext* find = static_cast<FindContext*>(context);
  if (entry.depth >= kMaxDepth) return ERROR_FILENAME_EXCED_RANGE;
  Ownership* owned = find->ownership;
  if (entry.event == kWalkFolderDone) {
    if (find->holds[entry.depth]) {
      find->holds[entry.depth - 1] = TRUE;
      if (!AddPath(&owned->mixed, &owned->mixed_used, &owned->mixed_capacity, &owned->mixed_count, entry.relative,
                   entry.relative_length)) {
        return ERROR_NOT_ENOUGH_MEMORY;
      }
    }
    find->holds[entry.depth] = FALSE;
    return ERROR_SUCCESS;
  }
  if (entry.event == kWalkFolder) find->holds[entry.depth] = FALSE;
  if (Listed(*find->list, entry)) return ERROR_SUCCESS;
  find->holds[entry.depth - 1] = TRUE;
  if (!AddPath(&owned->paths, &owned->used, &owned->capacity, &owned->count, entry.relative, entry.relative_length)) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

struct ChangeableContext {
  const InstallList* list;
  const wchar_t* rename_only;
  BOOL users_entries_move;
  DeleteProblem* problem;
};

// Opens |name| below |parent| to move it: the entry itself, a link as the
// link. One that opens as what a link leads to (a Unix link under Wine) is
// refused: moving that handle would move the link's target.
DWORD OpenToMove(HANDLE parent, const wchar_t* name, size_t length, HANDLE* entry) {
  DWORD status = OpenRelative(parent, name, length, DELETE | FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, entry);
  if (status != ERROR_SUCCESS) return status;
  DWORD attributes = 0, tag = 0;
  status = QueryAttributeTag(*entry, &attributes, &tag);
  if (status == ERROR_SUCCESS && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !OpenedChildIsNamed(parent, *entry, name, length)) {
    status = kLinkNotRemovableError;
  }
  if (status != ERROR_SUCCESS) CloseHandleAndReset(entry);
  return status;
}

// A user's entry that the update carries: it must open for delete with full
// sharing, and as itself.
DWORD CheckMovable(const WalkEntry& entry) {
  if (entry.event == kWalkFolder) return ERROR_SUCCESS;  // the walk holds it so already
  HANDLE handle = NULL;
  DWORD status = OpenToMove(entry.parent, entry.name, entry.name_length, &handle);
  CloseHandleAndReset(&handle);
  return status;
}

DWORD CheckChangeable(const WalkEntry& entry, void* context) {
  ChangeableContext* check = static_cast<ChangeableContext*>(context);
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  if (!Listed(*check->list, entry)) {
    DWORD status = check->users_entries_move ? CheckMovable(entry) : ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return Problem(check->problem, status, entry.path);
    return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
  }
  DWORD status = CheckWalkedEntry(entry, check->rename_only);
  return status == ERROR_SUCCESS ? status : Problem(check->problem, status, entry.path);
}

// Opens (or, with |create|, makes) the folder |relative| below the held
// |root|, one name at a time, each checked to be the folder it names.
DWORD OpenInside(HANDLE root, const wchar_t* relative, size_t length, BOOL create, HANDLE* out) {
  *out = NULL;
  HANDLE current = root;
  size_t start = 0;
  DWORD status = ERROR_SUCCESS;
  while (status == ERROR_SUCCESS && start < length) {
    size_t end = start;
    while (end < length && relative[end] != L'\\') ++end;
    HANDLE next = NULL;
    status = OpenRelative(current, relative + start, end - start, kFolderRights, kShareAll, kOpenFolder, &next);
    if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) && create) {
      status = CreateFolderRelative(current, relative + start, end - start, kFolderRights, NULL, &next);
    }
    if (status == ERROR_SUCCESS) {
      DWORD attributes = 0, tag = 0;
      status = QueryAttributeTag(next, &attributes, &tag);
      if (status == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) status = kLinkRootError;
    }
    if (current != root) CloseHandleAndReset(&current);
    if (status != ERROR_SUCCESS) {
      CloseHandleAndReset(&next);
      return status;
    }
    current = next;
    start = end + 1;
  }
  *out = current;
  return ERROR_SUCCESS;
}

struct RenameContext {
  HANDLE entry;
  HANDLE new_parent;
  const wchar_t* name;
  size_t length;
};

DWORD RenameOnce(void* context) {
  RenameContext* rename = static_cast<RenameContext*>(context);
  return RenameByHandle(rename->entry, rename->new_parent, rename->name, rename->length);
}

DWORD RenameWithRetries(HANDLE entry, HANDLE new_parent, const wchar_t* name, size_t length, const wchar_t* path) {
  RenameContext rename = {entry, new_parent, name, length};
  return RetryWhileShared(RenameOnce, &rename, L"move: retry", path);
}

struct OpenEntryContext {
  HANDLE parent;
  const wchar_t* name;
  size_t length;
  HANDLE* out;
};

DWORD OpenEntryOnce(void* context) {
  OpenEntryContext* open = static_cast<OpenEntryContext*>(context);
  return OpenToMove(open->parent, open->name, open->length, open->out);
}

// Moves |relative| from below the held |from| to the same place below the
// held |to|. ERROR_FILE_NOT_FOUND when it is not there.
DWORD MoveOne(HANDLE from, HANDLE to, const wchar_t* relative, const wchar_t* shown) {
  size_t length = TextLength(relative);
  size_t name_at = length;
  while (name_at > 0 && relative[name_at - 1] != L'\\') --name_at;
  size_t parent_length = name_at > 0 ? name_at - 1 : 0;
  HANDLE from_parent = from, to_parent = to, entry = NULL;
  DWORD status = ERROR_SUCCESS;
  if (parent_length > 0) status = OpenInside(from, relative, parent_length, FALSE, &from_parent);
  if (status == ERROR_SUCCESS) {
    OpenEntryContext open = {from_parent, relative + name_at, length - name_at, &entry};
    status = RetryWhileShared(OpenEntryOnce, &open, L"move: retry", shown);
  }
  if (status == ERROR_SUCCESS && parent_length > 0) status = OpenInside(to, relative, parent_length, TRUE, &to_parent);
  if (status == ERROR_SUCCESS) status = RenameWithRetries(entry, to_parent, relative + name_at, length - name_at, shown);
  CloseHandleAndReset(&entry);
  if (from_parent != from) CloseHandleAndReset(&from_parent);
  if (to_parent != to) CloseHandleAndReset(&to_parent);
  return status;
}

struct MergeContext {
  HANDLE from_root;
  HANDLE to_root;
  PathBuffer* relative;
  DWORD status;
};

DWORD MoveBackMerging(HANDLE from_root, HANDLE to_root, PathBuffer relative, const wchar_t* from);

// Each entry of a folder that stands on both sides goes back on its own.
DWORD MergeChild(const WalkEntry& entry, void* context) {
  MergeContext* merge = static_cast<MergeContext*>(context);
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  size_t length = TextLength(*merge->relative);
  if (!JoinPath(*merge->relative, kPathCapacity, *merge->relative, entry.name)) return ERROR_FILENAME_EXCED_RANGE;
  DWORD status = MoveBackMerging(merge->from_root, merge->to_root, *merge->relative, NULL);
  (*merge->relative)[length] = L'\0';
  if (status != ERROR_SUCCESS && merge->status == ERROR_SUCCESS) merge->status = status;
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

// Moves |relative| back from below |from_root| to below |to_root|; where a
// folder of that name stands there already (a listed folder that held the
// entry), its entries go back one by one. Entries already gone are no error.
DWORD MoveBackMerging(HANDLE from_root, HANDLE to_root, PathBuffer relative, const wchar_t* from) {
  DWORD status = MoveOne(from_root, to_root, relative, relative);
  LogStep2(L"carried back", relative, from != NULL ? from : L"", status);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_ALREADY_EXISTS && status != ERROR_FILE_EXISTS) return status;
  HANDLE folder = NULL;
  if (OpenInside(from_root, relative, TextLength(relative), FALSE, &folder) != ERROR_SUCCESS) return status;
  MergeContext merge = {from_root, to_root, reinterpret_cast<PathBuffer*>(relative), ERROR_SUCCESS};
  PathBuffer shown;
  CopyInto(shown, relative);
  DWORD walked = WalkHeldTree(folder, shown, 0, MergeChild, &merge);
  CloseHandleAndReset(&folder);
  if (walked != ERROR_SUCCESS) return walked;
  if (merge.status == ERROR_SUCCESS) {
    // The emptied folder goes with the stage.
    return ERROR_SUCCESS;
  }
  return merge.status;
}

DWORD OpenRoots(const wchar_t* from, const wchar_t* to, HANDLE* from_root, HANDLE* to_root) {
  DWORD status = OpenFolderChecked(from, kFolderRights, from_root);
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(to, kFolderRights, to_root);
  if (status != ERROR_SUCCESS) CloseHandleAndReset(from_root);
  return status;
}

struct SetAsideContext {
  const InstallList* list;
  const Ownership* ownership;
  HANDLE aside;
  DeleteProblem* problem;
};

// The folder |relative|'s parent below |aside|, made when missing.
DWORD AsideParent(HANDLE aside, const WalkEntry& entry, HANDLE* out) {
  size_t parent_length = entry.relative_length - entry.name_length;
  if (parent_length == 0) {
    *out = aside;
    return ERROR_SUCCESS;
  }
  return OpenInside(aside, entry.relative, parent_length - 1, TRUE, out);
}

DWORD SetAsideEntry(const WalkEntry& entry, void* context) {
  SetAsideContext* set = static_cast<SetAsideContext*>(context);
  if (entry.event == kWalkFolderDone || IsListFile(entry)) return ERROR_SUCCESS;
  if (!Listed(*set->list, entry)) return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
  BOOL mixed = entry.event == kWalkFolder && IsMixedFolder(*set->ownership, entry.relative, entry.relative_length);
  HANDLE parent = NULL;
  DWORD status = AsideParent(set->aside, entry, &parent);
  HANDLE moved = NULL;
  if (status == ERROR_SUCCESS && mixed) {
    // Its listed entries go one by one; it stays for the user's.
    status = CreateFolderRelative(parent, entry.name, entry.name_length, kFolderRights, NULL, &moved);
  } else if (status == ERROR_SUCCESS && entry.event == kWalkFolder) {
    status = RenameWithRetries(entry.folder, parent, entry.name, entry.name_length, entry.path);
  } else if (status == ERROR_SUCCESS) {
    OpenEntryContext open = {entry.parent, entry.name, entry.name_length, &moved};
    status = RetryWhileShared(OpenEntryOnce, &open, L"move: retry", entry.path);
    if (status == ERROR_SUCCESS) status = RenameWithRetries(moved, parent, entry.name, entry.name_length, entry.path);
  }
  CloseHandleAndReset(&moved);
  if (parent != set->aside) CloseHandleAndReset(&parent);
  LogStep(L"set aside", entry.path, status);
  if (status != ERROR_SUCCESS) return Problem(set->problem, status, entry.path);
  return entry.event == kWalkFolder && !mixed ? kWalkSkipContents : ERROR_SUCCESS;
}

DWORD RemoveIfEmpty(const WalkEntry& entry, void* context) {
  const InstallList* list = static_cast<const InstallList*>(context);
  if (entry.event == kWalkFolderDone && Listed(*list, entry)) {
    // A folder that still holds anything stays: the mark is refused.
    MarkForDeletion(entry.folder);
  }
  return entry.event == kWalkLink || (entry.event == kWalkFolder && !Listed(*list, entry)) ? kWalkSkipContents
                                                                                          : ERROR_SUCCESS;
}

}  // namespace

const wchar_t* NextOwnedPath(const wchar_t* at) { return at + TextLength(at) + 1; }

void FreeOwnership(Ownership* ownership) {
  if (ownership->paths != NULL) HeapFree(GetProcessHeap(), 0, ownership->paths);
  if (ownership->mixed != NULL) HeapFree(GetProcessHeap(), 0, ownership->mixed);
  ZeroMemory(ownership, sizeof(*ownership));
}

DWORD FindUserEntries(const wchar_t* folder, const InstallList& list, Ownership* ownership) {
  ZeroMemory(ownership, sizeof(*ownership));
  FindContext find;
  ZeroMemory(&find, sizeof(find));
  find.list = &list;
  find.ownership = ownership;
  DWORD status = WalkTree(folder, 0, FindEntry, &find);
  if (status != ERROR_SUCCESS) FreeOwnership(ownership);
  return status;
}

BOOL IsMixedFolder(const Ownership& ownership, const wchar_t* relative, size_t length) {
  const wchar_t* at = ownership.mixed;
  for (DWORD i = 0; i < ownership.mixed_count; ++i, at = NextOwnedPath(at)) {
    if (TextLength(at) == length &&
        CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, at, (int)length, relative, (int)length) == CSTR_EQUAL) {
      return TRUE;
    }
  }
  return FALSE;
}

DWORD CheckOwnedChangeable(const wchar_t* folder, const InstallList& list, const wchar_t* rename_only,
                           BOOL users_entries_move, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  ChangeableContext check = {&list, rename_only, users_entries_move, problem};
  PathBuffer failed_at;
  DWORD status = WalkTree(folder, kWalkForChange, CheckChangeable, &check, failed_at);
  if (status != ERROR_SUCCESS && failed_at[0] != L'\0') Problem(problem, status, failed_at);
  if (status != ERROR_SUCCESS && problem != NULL && problem->code == ERROR_SUCCESS) Problem(problem, status, folder);
  return status;
}

DWORD CarryUserEntries(const wchar_t* from, const wchar_t* to, const Ownership& ownership, DeleteProblem* problem) {
  if (ownership.count == 0) return ERROR_SUCCESS;
  HANDLE from_root = NULL, to_root = NULL;
  DWORD status = OpenRoots(from, to, &from_root, &to_root);
  if (status != ERROR_SUCCESS) return Problem(problem, status, from);
  const wchar_t* at = ownership.paths;
  DWORD moved = 0;
  for (; moved < ownership.count; ++moved, at = NextOwnedPath(at)) {
    status = MoveOne(from_root, to_root, at, at);
    LogStep2(L"carried", at, to, status);
    if (status != ERROR_SUCCESS) break;
  }
  if (status != ERROR_SUCCESS) {
    Problem(problem, status, at);
    // Back, the last moved first.
    for (DWORD back = moved; back > 0; --back) {
      const wchar_t* path = ownership.paths;
      for (DWORD i = 1; i < back; ++i) path = NextOwnedPath(path);
      LogStep2(L"carried back", path, from, MoveOne(to_root, from_root, path, path));
    }
  }
  CloseHandleAndReset(&from_root);
  CloseHandleAndReset(&to_root);
  return status;
}

DWORD CarryBack(const wchar_t* from, const wchar_t* to, const Ownership& ownership, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  if (ownership.count == 0) return ERROR_SUCCESS;
  HANDLE from_root = NULL, to_root = NULL;
  DWORD status = OpenRoots(from, to, &from_root, &to_root);
  if (status != ERROR_SUCCESS) return Problem(problem, status, from);
  DWORD result = ERROR_SUCCESS;
  const wchar_t* at = ownership.paths;
  for (DWORD i = 0; i < ownership.count; ++i, at = NextOwnedPath(at)) {
    PathBuffer relative;
    CopyInto(relative, at);
    status = MoveBackMerging(from_root, to_root, relative, from);
    if (status != ERROR_SUCCESS && result == ERROR_SUCCESS) result = Problem(problem, status, at);
  }
  CloseHandleAndReset(&from_root);
  CloseHandleAndReset(&to_root);
  return result;
}

struct FolderRename {
  const wchar_t* path;
  const wchar_t* new_parent;
  const wchar_t* name;
};

DWORD RenameFolderOnce(void* context) {
  FolderRename* rename = static_cast<FolderRename*>(context);
  HANDLE folder = NULL, parent = NULL;
  DWORD status = OpenFolderChecked(rename->path, DELETE, &folder);
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(rename->new_parent, kFolderRights, &parent);
  if (status == ERROR_SUCCESS) status = RenameByHandle(folder, parent, rename->name, TextLength(rename->name));
  CloseHandleAndReset(&folder);
  CloseHandleAndReset(&parent);
  return status;
}

DWORD RenameFolderInto(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name) {
  // Another process that holds the folder for a moment (a virus scanner, the
  // indexer) refuses both the open for delete and the rename.
  FolderRename rename = {path, new_parent, name};
  return RetryWhileShared(RenameFolderOnce, &rename, L"move: retry", path);
}

DWORD SetAsideListed(const wchar_t* folder, const InstallList& list, const Ownership& ownership, const wchar_t* aside,
                     BOOL* whole, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  PathBuffer work;
  const wchar_t* aside_name = NULL;
  if (!SplitFolderPath(aside, work, &aside_name)) return Problem(problem, ERROR_INVALID_NAME, aside);
  // An aside folder that a stopped run left is filled entry by entry.
  *whole = ownership.count == 0 && GetFileAttributesW(aside) == INVALID_FILE_ATTRIBUTES;
  if (*whole) {
    DWORD status = RenameFolderInto(folder, work, aside_name);
    LogStep2(L"set aside whole", folder, aside, status);
    return status == ERROR_SUCCESS ? status : Problem(problem, status, folder);
  }
  HANDLE aside_root = NULL, work_root = NULL;
  DWORD status = OpenFolderChecked(work, kFolderRights, &work_root);
  if (status == ERROR_SUCCESS) {
    status = OpenInside(work_root, aside_name, TextLength(aside_name), TRUE, &aside_root);
  }
  CloseHandleAndReset(&work_root);
  if (status != ERROR_SUCCESS) return Problem(problem, status, aside);
  SetAsideContext set = {&list, &ownership, aside_root, problem};
  status = WalkTree(folder, kWalkForChange, SetAsideEntry, &set);
  if (status == ERROR_SUCCESS) {
    // The list last: until it goes, the folder is still an installation.
    HANDLE folder_root = NULL;
    status = OpenFolderChecked(folder, kFolderRights, &folder_root);
    if (status == ERROR_SUCCESS) status = MoveOne(folder_root, aside_root, kInstallListFile, folder);
    if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    CloseHandleAndReset(&folder_root);
    if (status != ERROR_SUCCESS) Problem(problem, status, folder);
  } else if (problem != NULL && problem->code == ERROR_SUCCESS) {
    Problem(problem, status, folder);
  }
  CloseHandleAndReset(&aside_root);
  return status;
}

BOOL RemoveEmptyListedFolders(const wchar_t* folder, const InstallList& list) {
  WalkTree(folder, kWalkForChange, RemoveIfEmpty, const_cast<InstallList*>(&list));
  if (!FolderIsEmpty(folder)) return GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
  HANDLE root = NULL;
  if (OpenFolderChecked(folder, DELETE, &root) == ERROR_SUCCESS) MarkForDeletion(root);
  CloseHandleAndReset(&root);
  return GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
}
