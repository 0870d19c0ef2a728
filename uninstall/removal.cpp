#include "removal.h"

#include <windows.h>
#include <shlobj.h>

#include "bounded_string.h"
#include "exit_codes.h"
#include "first_stage.h"
#include "installation_lock.h"
#include "installed_location.h"
#include "message_box.h"
#include "path_guard.h"
#include "prior_registration.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "shell_ops.h"
#include "work_folder.h"

namespace {

const wchar_t kCaption[] = KESTRELON_PRODUCT L" Setup";
const wchar_t kNotLocated[] =
    L"A formally installed copy of " KESTRELON_PRODUCT L" could not be located. Now exiting the uninstaller.";
const wchar_t kAskUninstall[] = L"Would you like to uninstall " KESTRELON_PRODUCT L"?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
const wchar_t kFolderRemains[] = L"Unable to remove the " KESTRELON_PRODUCT L" directory.";
const wchar_t kDone[] = KESTRELON_PRODUCT L" has been uninstalled.";
const wchar_t kBusy[] =
    L"Another " KESTRELON_PRODUCT L" setup or uninstaller is working on the installation and has not finished "
    L"within a minute.\nNothing has been changed. Please try again once it has finished.";

// What one removal works on; every path empty when it does not apply.
struct RemovalPaths {
  PathBuffer folder;       // the installed folder
  PathBuffer work;         // the work folder beside it
  PathBuffer image;        // folder\uninstall.exe: the running first stage of a silent removal
  PathBuffer image_aside;  // where it waits, in the work folder, for the first stage to end
  PathBuffer user_data;    // the user data, when it is to go
};

// LOCALAPPDATA + "\Kestrelon\User Data". The value must be a full path; an
// empty or relative one (or one that does not fit) names no folder of ours
// and gives FALSE.
BOOL MakeUserDataPath(PathBuffer out) {
  wchar_t data[kPathCapacity + 2];
  ZeroMemory(data, sizeof(data));
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", data, kPathCapacity + 2);
  BOOL made = length != 0 && length < kPathCapacity && CheckPathShape(data) == kPathAccepted &&
              JoinPath(out, kPathCapacity, data, kUserDataFolder);
  if (!made) out[0] = L'\0';
  return made;
}

BOOL FailCheck(const wchar_t* what, DWORD status, const DeleteProblem& problem) {
  LogStep2(L"in-use check", what, problem.path, status);
  return FALSE;
}

// Everything that is to go can go now, or nothing goes.
BOOL AllDeletable(const RemovalPaths& paths) {
  DeleteProblem problem;
  const wchar_t* rename_only = paths.image_aside[0] != L'\0' ? paths.image : NULL;
  DWORD status = CheckTreeDeletable(paths.folder, rename_only, &problem);
  if (status != ERROR_SUCCESS) return FailCheck(paths.folder, status, problem);
  if (IsOwnWorkFolder(paths.work) && (status = CheckTreeDeletable(paths.work, NULL, &problem)) != ERROR_SUCCESS) {
    return FailCheck(paths.work, status, problem);
  }
  if (paths.user_data[0] != L'\0' && (status = CheckTreeDeletable(paths.user_data, NULL, &problem)) != ERROR_SUCCESS) {
    return FailCheck(paths.user_data, status, problem);
  }
  LogStep(L"in-use check", paths.folder, ERROR_SUCCESS);
  return TRUE;
}

// Moves the running first stage's file out of the folder into a fresh work
// folder (a leftover of a stopped run is removed first).
BOOL MoveImageAside(const RemovalPaths& paths) {
  DeleteProblem problem;
  if (IsOwnWorkFolder(paths.work)) DeleteTreeSafely(paths.work, &problem);
  PathBuffer old_folder;
  DWORD status = CreateWorkFolder(paths.work);
  if (status == ERROR_SUCCESS && !WorkFolderEntry(paths.work, kWorkOldFolder, old_folder)) status = ERROR_FILENAME_EXCED_RANGE;
  if (status == ERROR_SUCCESS && !CreateDirectoryW(old_folder, NULL)) status = GetLastError();
  if (status == ERROR_SUCCESS && !MoveFileW(paths.image, paths.image_aside)) status = GetLastError();
  LogStep2(L"first stage set aside", paths.image, paths.image_aside, status);
  return status == ERROR_SUCCESS;
}

// Deletes the installed folder, and a leftover work folder of ours; FALSE when
// the folder is still there (the first stage's file then goes back).
BOOL RemoveInstalledFolder(const RemovalPaths& paths, BOOL image_aside) {
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(paths.folder, &problem);
  LogStep(L"installed folder deleted", status == ERROR_SUCCESS ? paths.folder : problem.path, status);
  if (status != ERROR_SUCCESS) {
    if (image_aside && GetFileAttributesW(paths.folder) != INVALID_FILE_ATTRIBUTES) {
      MoveFileW(paths.image_aside, paths.image);
    }
    return FALSE;
  }
  if (!image_aside && IsOwnWorkFolder(paths.work)) DeleteTreeSafely(paths.work, &problem);
  return TRUE;
}

void DeleteUserData(const wchar_t* folder) {
  if (folder[0] != L'\0') {
    DeleteProblem problem;
    DWORD status = DeleteTreeSafely(folder, &problem);
    LogStep(L"user data deleted", status == ERROR_SUCCESS ? folder : problem.path, status);
  }
  for (size_t i = 0; i < CountOf(kUserDataKeys); ++i) RegDeleteKeyW(HKEY_CURRENT_USER, kUserDataKeys[i]);
}

void DeleteShortcut(int csidl) {
  PathBuffer folder, path;
  if (GetSpecialFolder(csidl, folder) != S_OK) return;
  if (!JoinPath(path, kPathCapacity, folder, kShortcutFile)) return;  // never a cut path
  LogStep(L"shortcut deleted", path, DeleteFileW(path) ? ERROR_SUCCESS : GetLastError());
}

void RemoveRegistrationAndShortcuts() {
  RemovePriorRegistration(kUninstallerCleanup);
  LogStep(L"registration removed", NULL, ERROR_SUCCESS);
  DeleteShortcut(CSIDL_DESKTOPDIRECTORY);
  DeleteShortcut(CSIDL_PROGRAMS);
  if (MachineRegistrationFound) {
    DeleteShortcut(CSIDL_COMMON_DESKTOPDIRECTORY);
    DeleteShortcut(CSIDL_COMMON_PROGRAMS);
  }
}

// The found location's folder and what goes with it. FALSE after a message
// when the guard refuses the folder: nothing is then changed.
BOOL PreparePaths(const wchar_t* found, RemovalPaths* paths) {
  ZeroMemory(paths, sizeof(*paths));
  // The found location begins with the opening quote of the command.
  const wchar_t* folder = found[0] != L'\0' ? found + 1 : found;
  PathVerdict verdict = folder[0] != L'\0' ? CheckRemovalTarget(folder) : kPathAccepted;
  LogStep(L"guard", folder, (DWORD)verdict);
  if (verdict != kPathAccepted || CopyInto(paths->folder, folder) != kBoundedOk) {
    wchar_t text[1024];
    FormatRefusal(text, CountOf(text), L"The folder ", folder, verdict,
                  L"\nNothing has been removed: neither the folder nor the registration and shortcuts of "
                  KESTRELON_PRODUCT L".");
    ShowMessage(NULL, text, kCaption, MB_ICONERROR);
    return FALSE;
  }
  if (paths->folder[0] != L'\0' && (!MakeWorkFolderPath(paths->folder, paths->work) ||
                                    !JoinPath(paths->image, kPathCapacity, paths->folder, kUninstallerFile))) {
    paths->work[0] = L'\0';
    paths->image[0] = L'\0';
  }
  return TRUE;
}

// The removal once the user (or --silent) said yes.
int Remove(RemovalPaths* paths, BOOL delete_user_data, WaitingFirstStage* first_stage) {
  if (delete_user_data) MakeUserDataPath(paths->user_data);
  // The first stage's file, when it runs from the folder, moves aside first.
  BOOL image_aside = first_stage->done != NULL && paths->image[0] != L'\0' &&
                     GetFileAttributesW(paths->image) != INVALID_FILE_ATTRIBUTES &&
                     WorkFolderEntry(paths->work, kWorkOldFolder, paths->image_aside) &&
                     AppendBounded(paths->image_aside, kPathCapacity, L"\\") == kBoundedOk &&
                     AppendBounded(paths->image_aside, kPathCapacity, kUninstallerFile) == kBoundedOk;
  if (!image_aside) paths->image_aside[0] = L'\0';
  if (!AllDeletable(*paths) || (image_aside && !MoveImageAside(*paths)) ||
      !RemoveInstalledFolder(*paths, image_aside)) {
    ShowMessage(NULL, kFolderRemains, kCaption, MB_ICONERROR);
    return kRemovalFailed;
  }
  // Only now: a folder that could not be removed leaves the user data alone.
  if (delete_user_data) DeleteUserData(paths->user_data);
  RemoveRegistrationAndShortcuts();
  ShowMessage(NULL, kDone, kCaption, MB_OK);
  if (image_aside) {
    ReleaseFirstStage(first_stage);
    DeleteProblem problem;
    LogStep(L"work folder deleted", paths->work, DeleteTreeSafely(paths->work, &problem));
  }
  return kRemovalDone;
}

int RemoveLocked(const UninstallOptions& options) {
  wchar_t* found = FindInstalledLocation();
  LogStep(L"installation found", found != NULL ? found : L"(none)", found != NULL ? ERROR_SUCCESS : ERROR_NOT_FOUND);
  if (found == NULL) {
    ShowMessage(NULL, kNotLocated, kCaption, MB_OK);
    return kRemovalDone;
  }
  int exit_code = kRemovalDone;
  RemovalPaths paths;
  WaitingFirstStage first_stage = {NULL, NULL};
  if (!PreparePaths(found, &paths)) {
    exit_code = kRemovalFailed;
  } else if (options.silent || ShowMessage(NULL, kAskUninstall, kCaption, MB_YESNO) == IDYES) {
    BOOL delete_user_data = options.silent ? options.delete_user_data
                                           : ShowMessage(NULL, kAskKeepData, kCaption, MB_YESNO) == IDNO;
    if (options.silent) FindWaitingFirstStage(&first_stage);
    exit_code = Remove(&paths, delete_user_data, &first_stage);
  }
  CloseFirstStage(&first_stage);
  HeapFree(GetProcessHeap(), 0, found);
  return exit_code;
}

}  // namespace

int RunRemoval(const UninstallOptions& options) {
  HANDLE lock = NULL;
  DWORD status = AcquireInstallationLock(kInstallationMutex, kInstallationLockWaitMs, &lock);
  LogStep(L"lock", NULL, status);
  if (status != ERROR_SUCCESS) {
    ShowMessage(NULL, kBusy, kCaption, MB_ICONERROR);
    return kRemovalFailed;
  }
  int exit_code = RemoveLocked(options);
  ReleaseInstallationLock(&lock);
  return exit_code;
}
