#include "staged_update.h"

#include <shlobj.h>

#include "handles.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "set_aside.h"
#include "shell_ops.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

BOOL Fail(UpdateOutcome* outcome, UpdateStep step, DWORD code, const wchar_t* path) {
  outcome->step = step;
  outcome->code = code;
  if (CopyInto(outcome->path, path) != kBoundedOk) outcome->path[0] = L'\0';
  return FALSE;
}

// The user's entries of the earlier installation; none may stand where the
// payload has an entry.
BOOL FindCarried(const UpdatePlan& plan, Ownership* carried, UpdateOutcome* outcome) {
  ZeroMemory(carried, sizeof(*carried));
  if (plan.look->state != kFolderListed && plan.look->state != kFolderOlder) return TRUE;
  DWORD status = FindUserEntries(plan.target, plan.look->list, carried);
  LogStep(L"user's entries found", plan.target, status);
  if (status != ERROR_SUCCESS) return Fail(outcome, kUpdateInUse, status, plan.target);
  const wchar_t* at = carried->paths;
  for (DWORD i = 0; i < carried->count; ++i, at = NextOwnedPath(at)) {
    PathBuffer in_payload, in_target;
    if (!JoinPath(in_payload, kPathCapacity, plan.payload_folder, at) ||
        !JoinPath(in_target, kPathCapacity, plan.target, at)) {
      return Fail(outcome, kUpdateUserEntry, ERROR_FILENAME_EXCED_RANGE, at);
    }
    LogStep(L"user's entry", in_target, 0);
    if (PathExists(in_payload)) return Fail(outcome, kUpdateUserEntry, ERROR_ALREADY_EXISTS, in_target);
  }
  return TRUE;
}

// Copies the payload into the staging folder, checks the copy and writes
// the installed-files list there.
BOOL Stage(const UpdatePlan& plan, const WorkRecord& work, UpdateOutcome* outcome) {
  // Before Vista the shell copies the payload folder itself, and it makes
  // the stage; from Vista on it copies the contents into the stage made here.
  if (!plan.source_is_folder) {
    DWORD made = CreateProtectedFolder(work.stage, plan.audience);
    LogStep(L"stage made", work.stage, made);
    if (made != ERROR_SUCCESS) return Fail(outcome, kUpdateWorkFolder, made, work.stage);
  } else if (PathExists(work.stage)) {
    return Fail(outcome, kUpdateWorkFolder, ERROR_ALREADY_EXISTS, work.stage);
  }
  ShellList staged_list;
  if (!MakeShellList(staged_list, work.stage)) return Fail(outcome, kUpdateCopy, ERROR_FILENAME_EXCED_RANGE, work.stage);
  ShellResult copied = plan.copy(plan.payload_source, staged_list);
  LogStep2(L"copy", plan.payload_source, work.stage, (DWORD)copied.code);
  if (copied.code != 0) return Fail(outcome, kUpdateCopy, (DWORD)copied.code, work.stage);
  // A shell copy can report success and still have left things out.
  if (copied.aborted) return Fail(outcome, kUpdateCopy, ERROR_CANCELLED, work.stage);
  if (plan.source_is_folder) {
    DWORD protected_status = ProtectFolder(work.stage, plan.audience);
    LogStep(L"stage protected", work.stage, protected_status);
    if (protected_status != ERROR_SUCCESS) return Fail(outcome, kUpdateWorkFolder, protected_status, work.stage);
  }
  PathBuffer missing;
  ListWriter list;
  BeginList(&list, kListInstalled);
  DWORD status = CheckCopy(work.stage, plan.payload_folder, missing, &list);
  LogStep(L"copy check", status == ERROR_SUCCESS ? work.stage : missing, status);
  if (status != ERROR_SUCCESS) {
    DiscardList(&list);
    return Fail(outcome, kUpdateCopy, status, missing);
  }
  status = SaveList(&list, work.stage);
  LogStep(L"list written", work.stage, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateList, status, work.stage);
}

// The earlier installation: what is listed can be deleted, the user's
// entries can be moved.
BOOL CheckEarlier(const UpdatePlan& plan, UpdateOutcome* outcome) {
  DeleteProblem problem;
  DWORD status = plan.look->state == kFolderEmpty
                     ? CheckTreeDeletable(plan.target, NULL, &problem)
                     : CheckOwnedChangeable(plan.target, plan.look->list, NULL, TRUE, &problem);
  LogStep(L"in-use check", status == ERROR_SUCCESS ? plan.target : problem.path, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateInUse, status, problem.path);
}

// Carries the user's entries into the stage, sets the earlier installation
// aside and puts the stage in its place; each failure undoes what was done.
BOOL Swap(const UpdatePlan& plan, const WorkRecord& work, const Ownership& carried, UpdateOutcome* outcome) {
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (!SplitFolderPath(plan.target, parent, &name)) return Fail(outcome, kUpdateSwap, ERROR_INVALID_NAME, plan.target);
  BOOL earlier = plan.look->state != kFolderAbsent;
  DeleteProblem problem;
  if (earlier) {
    if (!CheckEarlier(plan, outcome)) return FALSE;
    DWORD status = CarryUserEntries(plan.target, work.stage, carried, &problem);
    LogStep2(L"swap: carried", plan.target, work.stage, status);
    if (status != ERROR_SUCCESS) return Fail(outcome, kUpdateSwap, status, problem.path);
    status = plan.rename(plan.target, work.work, kWorkOldFolder);
    LogStep2(L"swap: set aside", plan.target, work.work, status);
    if (status != ERROR_SUCCESS) {
      LogStep(L"swap: rolled back", plan.target, CarryBack(work.stage, plan.target, carried, &problem));
      return Fail(outcome, kUpdateSwap, status, plan.target);
    }
  }
  DWORD status = plan.rename(work.stage, parent, name);
  LogStep2(L"swap: put in place", work.stage, plan.target, status);
  if (status == ERROR_SUCCESS) return TRUE;
  if (earlier) {
    PathBuffer aside;
    DWORD back = WorkFolderEntry(work.work, kWorkOldFolder, aside) ? RenameFolderInto(aside, parent, name)
                                                                    : ERROR_FILENAME_EXCED_RANGE;
    LogStep2(L"swap: rolled back", aside, plan.target, back);
    if (back == ERROR_SUCCESS) LogStep(L"swap: rolled back", plan.target, CarryBack(work.stage, plan.target, carried, &problem));
  }
  return Fail(outcome, kUpdateSwap, status, plan.target);
}

// TRUE when the stage holds entries of the user's (carried in, and not
// carried back): it must then stay for the next run to carry them back.
BOOL StageHoldsUserEntries(const wchar_t* stage) {
  InstallList list;
  ListProblem problem;
  if (ReadInstallList(stage, &list, &problem) != ERROR_SUCCESS) return FALSE;
  Ownership owned;
  ZeroMemory(&owned, sizeof(owned));
  BOOL holds = list.kind == kListInstalled && FindUserEntries(stage, list, &owned) != ERROR_SUCCESS;
  // Folders that carrying made and carrying back emptied hold nothing.
  const wchar_t* at = owned.paths;
  for (DWORD i = 0; !holds && i < owned.count; ++i, at = NextOwnedPath(at)) {
    PathBuffer path;
    holds = !JoinPath(path, kPathCapacity, stage, at) || !FolderIsEmpty(path);
  }
  FreeOwnership(&owned);
  FreeInstallList(&list);
  return holds;
}

void Discard(const wchar_t* what, const wchar_t* path) {
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(path, &problem);
  LogStep(what, status == ERROR_SUCCESS ? path : problem.path, status);
}

struct CopyCheck {
  const wchar_t* copied;
  wchar_t* missing;
  ListWriter* list;
};

DWORD Missing(CopyCheck* check, DWORD code, const wchar_t* path) {
  if (CopyBounded(check->missing, kPathCapacity, path) != kBoundedOk) check->missing[0] = L'\0';
  return code;
}

DWORD CheckCopiedEntry(const WalkEntry& entry, void* context) {
  CopyCheck* check = static_cast<CopyCheck*>(context);
  if (entry.event != kWalkFile && entry.event != kWalkFolder) return ERROR_SUCCESS;
  // A release list in the payload is replaced by the installed one.
  if (entry.depth == 1 && entry.event == kWalkFile && lstrcmpiW(entry.name, kInstallListFile) == 0) {
    return ERROR_SUCCESS;
  }
  PathBuffer copied;
  if (!JoinPath(copied, kPathCapacity, check->copied, entry.relative)) {
    return Missing(check, ERROR_FILENAME_EXCED_RANGE, check->copied);
  }
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExW(copied, GetFileExInfoStandard, &found)) return Missing(check, GetLastError(), copied);
  BOOL is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (entry.event == kWalkFolder) {
    if (!is_folder) return Missing(check, ERROR_DIRECTORY, copied);
  } else {
    ULONGLONG size = ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    if (is_folder || size != entry.size) return Missing(check, ERROR_FILE_INVALID, copied);
  }
  // What setup installs must not block its own later update or removal.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) &&
      !SetFileAttributesW(copied, found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY)) {
    return Missing(check, GetLastError(), copied);
  }
  if (check->list != NULL) {
    AddToList(check->list, entry.relative, entry.relative_length, entry.event == kWalkFolder, entry.size);
  }
  return ERROR_SUCCESS;
}

struct ReleaseCheck {
  const InstallList* list;
  BYTE* seen;
  wchar_t* entry;
};

DWORD CheckReleaseEntry(const WalkEntry& entry, void* context) {
  ReleaseCheck* check = static_cast<ReleaseCheck*>(context);
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  if (entry.depth == 1 && entry.event == kWalkFile && lstrcmpiW(entry.name, kInstallListFile) == 0) {
    return ERROR_SUCCESS;
  }
  CopyBounded(check->entry, kPathCapacity, entry.relative);
  const ListEntry* listed = FindInList(*check->list, entry.relative, entry.relative_length);
  if (listed == NULL || entry.event == kWalkLink) return ERROR_FILE_NOT_FOUND;
  if (listed->folder != (entry.event == kWalkFolder)) return ERROR_DIRECTORY;
  if (!listed->folder && listed->size != entry.size) return ERROR_FILE_INVALID;
  check->seen[listed - check->list->entries] = 1;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckCopy(const wchar_t* copied, const wchar_t* payload, PathBuffer missing, ListWriter* list) {
  missing[0] = L'\0';
  CopyCheck check = {copied, missing, list};
  DWORD status = WalkTree(payload, 0, CheckCopiedEntry, &check);
  if (status != ERROR_SUCCESS && missing[0] == L'\0') Missing(&check, status, payload);
  return status;
}

DWORD CheckPayloadAgainstList(const wchar_t* payload, ListProblem* problem, PathBuffer entry) {
  entry[0] = L'\0';
  InstallList list;
  DWORD status = ReadInstallList(payload, &list, problem);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  if (list.kind != kListRelease) {
    FreeInstallList(&list);
    problem->line = 1;
    problem->reason = L"the payload's list is not of the kind \"release\"";
    return ERROR_INVALID_DATA;
  }
  BYTE* seen = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, list.count + 1));
  if (seen == NULL) {
    FreeInstallList(&list);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  ReleaseCheck check = {&list, seen, entry};
  status = WalkTree(payload, 0, CheckReleaseEntry, &check);
  for (DWORD i = 0; status == ERROR_SUCCESS && i < list.count; ++i) {
    if (!seen[i]) {
      CopyBounded(entry, kPathCapacity, list.entries[i].path);
      status = ERROR_FILE_NOT_FOUND;
    }
  }
  HeapFree(GetProcessHeap(), 0, seen);
  FreeInstallList(&list);
  return status;
}

void ReplaceTarget(const UpdatePlan& plan, UpdateOutcome* outcome) {
  ZeroMemory(outcome, sizeof(*outcome));
  Ownership carried;
  if (!FindCarried(plan, &carried, outcome)) {
    FreeOwnership(&carried);
    return;
  }
  // The folders above the target, when missing, are plain folders of the
  // drive: made as the shell makes folders.
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (SplitFolderPath(plan.target, parent, &name) && GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES) {
    SHCreateDirectoryExW(NULL, parent, NULL);
  }
  WorkRecord work;
  ZeroMemory(&work, sizeof(work));
  work.operation = kWorkUpdate;
  CopyInto(work.target, plan.target);
  DWORD status = CreateWorkFolder(plan.audience, &work);
  LogStep(L"work folder made", work.work, status);
  if (status != ERROR_SUCCESS) {
    Fail(outcome, kUpdateWorkFolder, status, work.work[0] != L'\0' ? work.work : plan.target);
    FreeOwnership(&carried);
    return;
  }
  if (!Stage(plan, work, outcome) || !Swap(plan, work, carried, outcome)) {
    PathBuffer aside;
    BOOL aside_left = WorkFolderEntry(work.work, kWorkOldFolder, aside) && PathExists(aside);
    // After a failed roll-back the earlier installation lies aside: the work
    // folder and the stage then stay, and the next run puts them back.
    BOOL stage_held = PathExists(work.stage) && StageHoldsUserEntries(work.stage);
    if (!aside_left && !stage_held) {
      if (PathExists(work.stage)) Discard(L"stage deleted", work.stage);
      Discard(L"work folder deleted", work.work);
    } else {
      LogStep(L"work folder kept", work.work, ERROR_ALREADY_EXISTS);
    }
  } else {
    Discard(L"work folder deleted", work.work);
  }
  FreeOwnership(&carried);
}
