#include "staged_update.h"

#include "path_guard.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

// The paths of one update, all without a trailing backslash.
struct UpdatePaths {
  PathBuffer target;  // the installation's folder
  PathBuffer work;    // the work folder beside it
  PathBuffer staged;  // work\new: the copy of the payload
  PathBuffer aside;   // work\old: the earlier installation during the swap
};

BOOL MakePaths(const wchar_t* target, UpdatePaths* paths) {
  if (CopyInto(paths->target, target) != kBoundedOk) return FALSE;
  size_t length = TextLength(paths->target);
  if (length > 0 && paths->target[length - 1] == L'\\') paths->target[length - 1] = L'\0';
  return MakeWorkFolderPath(paths->target, paths->work) &&
         WorkFolderEntry(paths->work, kWorkNewFolder, paths->staged) &&
         WorkFolderEntry(paths->work, kWorkOldFolder, paths->aside);
}

BOOL Fail(UpdateOutcome* outcome, UpdateStep step, DWORD code, const wchar_t* path) {
  outcome->step = step;
  outcome->code = code;
  if (CopyInto(outcome->path, path) != kBoundedOk) outcome->path[0] = L'\0';
  return FALSE;
}

BOOL CheckInUse(const wchar_t* folder, UpdateOutcome* outcome) {
  DeleteProblem problem;
  DWORD status = CheckTreeDeletable(folder, NULL, &problem);
  LogStep(L"in-use check", status == ERROR_SUCCESS ? folder : problem.path, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateInUse, status, problem.path);
}

// Copies the payload into work\new and checks the copy.
BOOL Stage(const UpdatePaths& paths, const wchar_t* payload_folder, const wchar_t* payload_source, TreeCopyFn copy,
           UpdateOutcome* outcome) {
  ShellList staged_list;
  if (!MakeShellList(staged_list, paths.staged)) return Fail(outcome, kUpdateCopy, ERROR_FILENAME_EXCED_RANGE, paths.staged);
  ShellResult copied = copy(payload_source, staged_list);
  LogStep2(L"copy", payload_source, paths.staged, (DWORD)copied.code);
  if (copied.code != 0) return Fail(outcome, kUpdateCopy, (DWORD)copied.code, paths.staged);
  // A shell copy can report success and still have left things out.
  if (copied.aborted) return Fail(outcome, kUpdateCopy, ERROR_CANCELLED, paths.staged);
  PathBuffer missing;
  DWORD status = CheckCopy(paths.staged, payload_folder, missing);
  LogStep(L"copy check", status == ERROR_SUCCESS ? paths.staged : missing, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateCopy, status, missing);
}

// Sets the earlier installation (if any) aside and puts the staged copy in
// its place; a failure of the second rename puts the earlier one back.
BOOL Swap(const UpdatePaths& paths, BOOL earlier, UpdateOutcome* outcome) {
  if (earlier) {
    if (!CheckInUse(paths.target, outcome)) return FALSE;
    BOOL moved = MoveFileW(paths.target, paths.aside);
    LogStep2(L"swap: set aside", paths.target, paths.aside, moved ? ERROR_SUCCESS : GetLastError());
    if (!moved) return Fail(outcome, kUpdateSwap, GetLastError(), paths.target);
  }
  if (MoveFileW(paths.staged, paths.target)) {
    LogStep2(L"swap: put in place", paths.staged, paths.target, ERROR_SUCCESS);
    return TRUE;
  }
  DWORD error = GetLastError();
  LogStep2(L"swap: put in place", paths.staged, paths.target, error);
  if (earlier) {
    BOOL back = MoveFileW(paths.aside, paths.target);
    LogStep2(L"swap: rolled back", paths.aside, paths.target, back ? ERROR_SUCCESS : GetLastError());
  }
  return Fail(outcome, kUpdateSwap, error, paths.target);
}

void DiscardWorkFolder(const UpdatePaths& paths) {
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(paths.work, &problem);
  LogStep(L"work folder deleted", status == ERROR_SUCCESS ? paths.work : problem.path, status);
}

struct CopyCheck {
  const wchar_t* copied;
  wchar_t* missing;
};

DWORD Missing(CopyCheck* check, DWORD code, const wchar_t* path) {
  if (CopyBounded(check->missing, kPathCapacity, path) != kBoundedOk) check->missing[0] = L'\0';
  return code;
}

DWORD CheckCopiedEntry(const WalkEntry& entry, void* context) {
  CopyCheck* check = static_cast<CopyCheck*>(context);
  if (entry.event != kWalkFile && entry.event != kWalkFolder) return ERROR_SUCCESS;
  PathBuffer copied;
  if (!JoinPath(copied, kPathCapacity, check->copied, entry.relative)) {
    return Missing(check, ERROR_FILENAME_EXCED_RANGE, check->copied);
  }
  WIN32_FILE_ATTRIBUTE_DATA found;
  if (!GetFileAttributesExW(copied, GetFileExInfoStandard, &found)) return Missing(check, GetLastError(), copied);
  BOOL is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (entry.event == kWalkFolder) return is_folder ? ERROR_SUCCESS : Missing(check, ERROR_DIRECTORY, copied);
  ULONGLONG size = ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  if (is_folder || size != entry.size) return Missing(check, ERROR_FILE_INVALID, copied);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CheckCopy(const wchar_t* copied, const wchar_t* payload, PathBuffer missing) {
  missing[0] = L'\0';
  CopyCheck check = {copied, missing};
  DWORD status = WalkTree(payload, 0, CheckCopiedEntry, &check);
  if (status != ERROR_SUCCESS && missing[0] == L'\0') Missing(&check, status, payload);
  return status;
}

DWORD RecoverWorkFolder(const wchar_t* target) {
  UpdatePaths paths;
  if (!MakePaths(target, &paths)) return ERROR_FILENAME_EXCED_RANGE;
  if (GetFileAttributesW(paths.work) == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  if (!IsOwnWorkFolder(paths.work)) {
    LogStep(L"work folder of someone else", paths.work, ERROR_ALREADY_EXISTS);
    return ERROR_ALREADY_EXISTS;
  }
  // Killed between the two renames: the earlier installation is still whole, aside.
  if (GetFileAttributesW(paths.target) == INVALID_FILE_ATTRIBUTES && HoldsProgramFile(paths.aside)) {
    BOOL back = MoveFileW(paths.aside, paths.target);
    LogStep2(L"recovery: earlier installation put back", paths.aside, paths.target, back ? ERROR_SUCCESS : GetLastError());
    if (!back) return GetLastError();
  }
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(paths.work, &problem);
  LogStep(L"recovery: work folder of a stopped run deleted", status == ERROR_SUCCESS ? paths.work : problem.path,
          status);
  return status;
}

void ReplaceTarget(const wchar_t* target, const wchar_t* payload_folder, const wchar_t* payload_source,
                   TreeCopyFn copy, UpdateOutcome* outcome) {
  ZeroMemory(outcome, sizeof(*outcome));
  UpdatePaths paths;
  if (!MakePaths(target, &paths)) {
    Fail(outcome, kUpdateWorkFolder, ERROR_FILENAME_EXCED_RANGE, target);
    return;
  }
  // The earlier installation is checked once, right before the swap: a check
  // before the copy too would cost every update a walk that opens each file.
  BOOL earlier = GetFileAttributesW(paths.target) != INVALID_FILE_ATTRIBUTES;
  DWORD status = CreateWorkFolder(paths.work);
  LogStep(L"work folder made", paths.work, status);
  if (status != ERROR_SUCCESS) {
    Fail(outcome, kUpdateWorkFolder, status, paths.work);
    return;
  }
  if (!Stage(paths, payload_folder, payload_source, copy, outcome) || !Swap(paths, earlier, outcome)) {
    // After a failed roll-back the earlier installation lies aside: the work
    // folder then stays, and the next run puts it back.
    if (GetFileAttributesW(paths.aside) == INVALID_FILE_ATTRIBUTES) DiscardWorkFolder(paths);
    return;
  }
  DiscardWorkFolder(paths);
}
