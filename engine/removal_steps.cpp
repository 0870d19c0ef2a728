#include "removal_steps.h"

#include <shlobj.h>

#include "folder_security.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_identity.h"
#include "path_shape.h"
#include "prior_registration.h"
#include "product_names.h"
#include "registry_view.h"
#include "run_log.h"
#include "set_aside.h"
#include "shell_link.h"
#include "shell_ops.h"
#include "user_data.h"

namespace {

const wchar_t kRecords[] = L"the registry records of " KESTRELON_PRODUCT;

BOOL Failed(RemovalReport* report, StandardExit kind, DWORD code, const wchar_t* left) {
  if (report->kind == kExitSuccess) {
    report->kind = kind;
    report->code = code;
    if (CopyInto(report->left, left) != kBoundedOk) report->left[0] = L'\0';
  }
  return FALSE;
}

DWORD DeleteShortcutOf(int csidl, const wchar_t* folder, PathBuffer path) {
  PathBuffer place;
  if (GetSpecialFolder(csidl, place) != S_OK) return ERROR_SUCCESS;
  if (!JoinPath(path, kPathCapacity, place, kShortcutFile)) return ERROR_SUCCESS;  // never a cut path
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  // Another installation's shortcut stays.
  if (!ShortcutStartsFrom(path, folder)) {
    LogStep("shortcut kept", path, ERROR_SUCCESS);
    return ERROR_SUCCESS;
  }
  DWORD status = DeleteFileW(path) ? ERROR_SUCCESS : GetLastError();
  LogStep("shortcut deleted", path, status);
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// The user data a removal chose, when it is the running user's: the record
// names the user and the folder, and only that user's own folder goes.
BOOL UserDataIsOurs(const WorkRecord& record) {
  wchar_t user[kSidTextCapacity];
  PathBuffer own;
  if (!CurrentUserSidText(user, CountOf(user)) || !SameText(user, record.user_sid)) return FALSE;
  return record.user_data[0] == L'\0' || (UserDataFolder(own) && SamePlace(record.user_data, own));
}

// What the set-aside still has to move, and then the aside's deletion.
BOOL DeleteInstalled(const WorkRecord& record, const FolderLook* look, RemovalReport* report) {
  FolderLook own;
  ZeroMemory(&own, sizeof(own));
  if (look == NULL && InspectFolder(record.target, 0, NULL, &own) == kPathAccepted) look = &own;
  BOOL listed = look != NULL && IsInstallation(look->state);
  DeleteProblem problem;
  DWORD status = listed ? SetAsideListed(record.target, look->list, look->survey.owned, record.aside, &problem)
                        : ERROR_SUCCESS;
  LogDeleteStep("set aside", record.target, status, problem);
  // The listed folders left empty are told by the list that was set aside
  // when the target holds none any more: read before the aside goes.
  InstallList aside_list;
  ListProblem list_problem;
  ZeroMemory(&aside_list, sizeof(aside_list));
  if (status == ERROR_SUCCESS && !listed) ReadInstallList(record.aside, &aside_list, &list_problem);
  if (status == ERROR_SUCCESS) status = DeleteTreeSafely(record.aside, &problem);
  LogDeleteStep("set-aside deleted", record.aside, status, problem);
  if (status == ERROR_SUCCESS) {
    status = RemoveEmptyListedFolders(record.target, listed ? look->list : aside_list, &report->folder_gone, &problem);
    LogDeleteStep("emptied folders removed", record.target, status, problem);
  }
  FreeInstallList(&aside_list);
  FreeFolderLook(&own);
  return status == ERROR_SUCCESS || Failed(report, kExitRemovalStopped, status, problem.path);
}

// An empty folder, or none, has no work folder: the folder itself goes.
BOOL DeleteBareFolder(const WorkRecord& record, const FolderLook* look, RemovalReport* report) {
  report->folder_gone = record.target[0] == L'\0' || (look != NULL && look->state == kFolderAbsent);
  if (record.target[0] == L'\0' || look == NULL || look->state != kFolderEmpty) return TRUE;
  // By handle, as itself: a folder that was swapped for a link since the
  // look is refused, and one that got an entry since is refused the mark.
  OwnedHandle folder;
  DWORD status = OpenFolderChecked(record.target, DELETE, folder.out());
  if (status == ERROR_SUCCESS) status = MarkForDeletion(folder.get());
  folder.reset();  // the marked folder goes here
  LogStep("empty folder removed", record.target, status);
  report->folder_gone = status == ERROR_SUCCESS;
  return report->folder_gone || Failed(report, kExitRemovalStopped, status, L"");
}

BOOL DeleteWork(const WorkRecord& record, RemovalReport* report) {
  DeleteProblem problem;
  DWORD status = DeleteWorkFolder(record, &problem);
  LogDeleteStep("work folder deleted", record.work, status, problem);
  return status == ERROR_SUCCESS || Failed(report, kExitRemovalStopped, status, problem.path);
}

void RemoveRecords(const WorkRecord& record, RemovalReport* report) {
  PathBuffer left;
  DWORD status = RemoveRecordsAndShortcuts(record.target, left);
  if (status != ERROR_SUCCESS) Failed(report, kExitRecordsLeft, status, left);
}

}  // namespace

DWORD DeleteUserData(const wchar_t* folder, DeleteProblem* problem) {
  DWORD status = ERROR_SUCCESS;
  if (folder[0] != L'\0') {
    status = DeleteTreeSafely(folder, problem);
    LogDeleteStep("user data deleted", folder, status, *problem);
  }
  // A key that holds a subkey of another program's stays, by design.
  for (size_t i = 0; i < CountOf(kUserDataKeys); ++i) DeleteRegistryKey(HKEY_CURRENT_USER, kUserDataKeys[i]);
  return status;
}

DWORD RemoveRecordsAndShortcuts(const wchar_t* folder, PathBuffer left) {
  DWORD first = RemoveRegistrationOf(folder);
  LogStep("registration removed", folder, first);
  if (first != ERROR_SUCCESS && CopyBounded(left, kPathCapacity, kRecords) != kBoundedOk) left[0] = L'\0';
  const int places[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS};
  for (size_t i = 0; i < CountOf(places); ++i) {
    PathBuffer shortcut;
    DWORD status = DeleteShortcutOf(places[i], folder, shortcut);
    if (status != ERROR_SUCCESS && first == ERROR_SUCCESS) {
      first = status;
      if (CopyBounded(left, kPathCapacity, shortcut) != kBoundedOk) left[0] = L'\0';
    }
  }
  return first;
}

void FinishRemoval(const WorkRecord& record, const FolderLook* look, RecordsGoneFn records_gone, void* context,
                   RemovalReport* report) {
  ZeroMemory(report, sizeof(*report));
  report->kind = kExitSuccess;
  BOOL bare = record.work[0] == L'\0';
  if (!(bare ? DeleteBareFolder(record, look, report) : DeleteInstalled(record, look, report))) return;
  if (record.delete_user_data && UserDataIsOurs(record)) {
    DeleteProblem problem;
    DWORD status = DeleteUserData(record.user_data, &problem);
    if (status != ERROR_SUCCESS) Failed(report, kExitUserDataLeft, status, problem.path);
  } else if (record.delete_user_data) {
    LogStep("user data of another user: left", record.user_data, ERROR_INVALID_OWNER);
  }
  // The records go after the work folder: a run stopped before them finds
  // the installation again and, through the work folder, finishes this one.
  // A waiting first stage must not end before the records are gone, and its
  // file in the work folder goes only once it has ended.
  if (records_gone != NULL) {
    RemoveRecords(record, report);
    records_gone(*report, context);
    DeleteWork(record, report);
  } else if (bare || DeleteWork(record, report)) {
    RemoveRecords(record, report);
  }
}
