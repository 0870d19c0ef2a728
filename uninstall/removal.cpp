#include "removal.h"

#include <windows.h>

#include "bounded_string.h"
#include "exit_codes.h"
#include "first_stage.h"
#include "installation_lock.h"
#include "prior_registration.h"
#include "standard_exit.h"
#include "installed_location.h"
#include "message_box.h"
#include "path_identity.h"
#include "path_guard.h"
#include "product_names.h"
#include "recovery.h"
#include "removal_steps.h"
#include "run_log.h"
#include "safe_delete.h"
#include "set_aside.h"
#include "work_folder.h"

namespace {

const wchar_t kCaption[] = KESTRELON_PRODUCT L" Setup";
const wchar_t kNotLocated[] =
    L"A formally installed copy of " KESTRELON_PRODUCT L" could not be located. Now exiting the uninstaller.";
const wchar_t kAskUninstall[] = L"Would you like to uninstall " KESTRELON_PRODUCT L"?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
const wchar_t kFolderRemains[] = L"Unable to remove the " KESTRELON_PRODUCT L" directory.";
const wchar_t kDone[] = KESTRELON_PRODUCT L" has been uninstalled.";
const wchar_t kChanged[] = L"The installation changed meanwhile.\nNothing has been removed.";
const wchar_t kLeftForUser[] = L"\" was left in place: it holds files that setup did not install.";
const wchar_t kLeftNoInstallation[] = L"\" was left in place: it is no " KESTRELON_PRODUCT L" installation.";

// What the removal of one folder works on.
struct Removal {
  PathBuffer folder;     // the installed folder, or empty when the registration named none
  BOOL machine;          // a machine-wide registration names it
  FolderLook look;       // the guard's finding
  PathVerdict verdict;
  BOOL delete_user_data; // the user data goes: its folder (when it can be named) and its keys
  PathBuffer user_data;  // the user data folder, when it is to go and can be named
  PathBuffer image;      // folder\uninstall.exe: the running first stage of a silent removal
};

int ShowRefusal(const Removal& removal) {
  RecordExit(kExitRefusedFolder);
  wchar_t text[1024];
  FormatRefusal(text, CountOf(text), L"The folder ", removal.folder, removal.verdict, &removal.look,
                L"\nNothing has been removed: neither the folder nor the registration and shortcuts of "
                KESTRELON_PRODUCT L".");
  ShowMessage(NULL, text, kCaption, MB_ICONERROR);
  return kRemovalFailed;
}

// Takes the lock of the folder; a message and FALSE when it cannot.
BOOL Lock(const Removal& removal, DWORD wait_ms, HANDLE* lock) {
  DWORD status = AcquireInstallationLock(removal.folder, removal.machine, wait_ms, lock);
  LogStep(L"lock", removal.folder, status);
  if (status == ERROR_SUCCESS) return TRUE;
  RecordExit(LockExit(status));
  const wchar_t* text = LockFailureText(status);
  ShowMessage(NULL, text != NULL ? text : LockFailureText(WAIT_TIMEOUT), kCaption, MB_ICONERROR);
  return FALSE;
}

// Finishes what a stopped run left, then looks at the folder.
void Look(Removal* removal) {
  FreeFolderLook(&removal->look);
  ZeroMemory(&removal->look, sizeof(removal->look));
  removal->verdict = kPathAccepted;
  if (removal->folder[0] == L'\0') return;
  RecoveryReport recovered;
  RecoverWorkFolders(removal->folder, NULL, &recovered);
  // A stopped update is setup's to undo: until then nothing here is sure.
  removal->verdict = recovered.updates_left > 0 ? kPathStoppedUpdate : CheckRemovalTarget(removal->folder, &removal->look);
  LogStep(L"guard", removal->folder, (DWORD)removal->verdict);
}

BOOL Refused(const Removal& removal) {
  return removal.verdict != kPathAccepted && removal.verdict != kPathNotInstallation;
}

BOOL HoldsInstallation(const Removal& removal) {
  return removal.verdict == kPathAccepted &&
         (removal.look.state == kFolderListed || removal.look.state == kFolderOlder);
}

void LogLeft(const Removal& removal, const Ownership& owned) {
  const wchar_t* at = owned.paths;
  for (DWORD i = 0; i < owned.count; ++i, at = NextOwnedPath(at)) LogStep2(L"left", removal.folder, at, 0);
}

// Everything that is to go can go now, or nothing goes.
BOOL AllChangeable(const Removal& removal, const wchar_t* rename_only) {
  DeleteProblem problem;
  DWORD status = CheckOwnedChangeable(removal.folder, removal.look.list, rename_only, FALSE, &problem);
  if (status == ERROR_SUCCESS && removal.user_data[0] != L'\0') {
    status = CheckTreeDeletable(removal.user_data, NULL, &problem);
  }
  LogStep(L"in-use check", status == ERROR_SUCCESS ? removal.folder : problem.path, status);
  if (status != ERROR_SUCCESS) RecordExit(kExitInUse);
  return status == ERROR_SUCCESS;
}

// Sets aside and deletes what the list names. FALSE when nothing could go.
BOOL RemoveListed(Removal* removal, WaitingFirstStage* first_stage, BOOL* folder_gone, BOOL* user_entries) {
  BOOL image_aside = first_stage->done != NULL && GetFileAttributesW(removal->image) != INVALID_FILE_ATTRIBUTES;
  if (!AllChangeable(*removal, image_aside ? removal->image : NULL)) return FALSE;
  Ownership owned;
  // Until the set-aside begins, a failure leaves everything as it was.
  RecordExit(kExitOther);
  DWORD status = FindUserEntries(removal->folder, removal->look.list, &owned);
  if (status != ERROR_SUCCESS) return FALSE;
  LogLeft(*removal, owned);
  *user_entries = owned.count > 0;
  WorkRecord work;
  ZeroMemory(&work, sizeof(work));
  work.operation = kWorkRemoval;
  work.delete_user_data = removal->delete_user_data;
  CopyInto(work.target, removal->folder);
  status = CreateWorkFolder(removal->machine ? kAudienceMachine : kAudienceUser, &work);
  LogStep(L"work folder made", work.work, status);
  if (status != ERROR_SUCCESS) {
    FreeOwnership(&owned);
    return FALSE;
  }
  // The running first stage's file may be renamed, not deleted: it waits in
  // the work folder for the first stage to end. When it cannot move (taken
  // since the in-use check) nothing has changed yet, and nothing does.
  PathBuffer image_place;
  DeleteProblem problem;
  if (image_aside) {
    DWORD moved = WorkFolderEntry(work.work, kUninstallerFile, image_place) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
    if (moved == ERROR_SUCCESS && !MoveFileExW(removal->image, image_place, 0)) moved = GetLastError();
    LogStep2(L"first stage set aside", removal->image, image_place, moved);
    if (moved != ERROR_SUCCESS) {
      RecordExit(kExitInUse);
      LogStep(L"work folder deleted", work.work, DeleteTreeSafely(work.work, &problem));
      FreeOwnership(&owned);
      return FALSE;
    }
  }
  RecordExit(kExitRemovalStopped);
  PathBuffer aside;
  BOOL whole = FALSE;
  status = WorkFolderEntry(work.work, kWorkOldFolder, aside) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
  if (status == ERROR_SUCCESS) status = SetAsideListed(removal->folder, removal->look.list, owned, aside, &whole, &problem);
  FreeOwnership(&owned);
  LogStep(L"set aside", status == ERROR_SUCCESS ? removal->folder : problem.path, status);
  if (status == ERROR_SUCCESS) status = DeleteSetAside(work, removal->look.list, folder_gone, &problem);
  // A set-aside that stopped part-way is finished by the next run: its
  // marker tells what was chosen.
  if (status != ERROR_SUCCESS) return FALSE;
  RecordExit(kExitSuccess);
  if (removal->delete_user_data) DeleteUserData(removal->user_data);
  // The records go after the work folder: a run stopped before them finds
  // the installation again and, through the work folder, finishes this one.
  // A waiting first stage must not end before the records are gone, and its
  // file in the work folder goes only once it has ended: there a run stopped
  // in between leaves the work folder alone, which setup's next run clears.
  if (image_aside) {
    RemoveRecordsAndShortcuts(removal->folder);
    ReleaseFirstStage(first_stage);
  }
  LogStep(L"work folder deleted", work.work, DeleteTreeSafely(work.work, &problem));
  if (!image_aside) RemoveRecordsAndShortcuts(removal->folder);
  return TRUE;
}

// An empty folder, or none: nothing but the folder, the records, the user data.
BOOL RemoveEmpty(Removal* removal, BOOL* folder_gone) {
  if (removal->user_data[0] != L'\0') {
    DeleteProblem problem;
    DWORD status = CheckTreeDeletable(removal->user_data, NULL, &problem);
    LogStep(L"in-use check", status == ERROR_SUCCESS ? removal->user_data : problem.path, status);
    if (status != ERROR_SUCCESS) {
      RecordExit(kExitInUse);
      return FALSE;
    }
  }
  if (removal->look.state == kFolderEmpty) RemoveDirectoryW(removal->folder);
  *folder_gone = removal->folder[0] == L'\0' || GetFileAttributesW(removal->folder) == INVALID_FILE_ATTRIBUTES;
  if (removal->delete_user_data) DeleteUserData(removal->user_data);
  RemoveRecordsAndShortcuts(removal->folder);
  return TRUE;
}

void ShowDone(const Removal& removal, const wchar_t* left_reason) {
  if (left_reason == NULL) {
    ShowMessage(NULL, kDone, kCaption, MB_OK);
    return;
  }
  wchar_t text[1024];
  const wchar_t* const parts[] = {kDone, L"\nThe folder \"", removal.folder, left_reason};
  CopyInto(text, L"");
  AppendAll(text, CountOf(text), parts, CountOf(parts));  // a cut text still names the folder
  ShowMessage(NULL, text, kCaption, MB_OK);
}

// The removal once the user (or --silent) said yes, under the lock.
int RemoveLocked(Removal* removal, BOOL delete_user_data, WaitingFirstStage* first_stage) {
  removal->delete_user_data = delete_user_data;
  if (delete_user_data) MakeUserDataPath(removal->user_data);
  BOOL folder_gone = FALSE, user_entries = FALSE;
  BOOL removed = HoldsInstallation(*removal) ? RemoveListed(removal, first_stage, &folder_gone, &user_entries)
                                             : RemoveEmpty(removal, &folder_gone);
  if (!removed) {
    ShowMessage(NULL, kFolderRemains, kCaption, MB_ICONERROR);
    return kRemovalFailed;
  }
  const wchar_t* left = NULL;
  if (removal->verdict == kPathNotInstallation) {
    left = kLeftNoInstallation;
  } else if (!folder_gone && removal->folder[0] != L'\0') {
    left = kLeftForUser;
  }
  if (left != NULL) LogStep(L"folder left", removal->folder, user_entries ? 1 : 0);
  ShowDone(*removal, left);
  return kRemovalDone;
}

// The folder to remove: the first stage's own, or the registered one.
BOOL FindFolder(const UninstallOptions& options, Removal* removal) {
  if (options.folder[0] != L'\0') {
    CopyInto(removal->folder, options.folder);
    LogStep(L"installation given", removal->folder, ERROR_SUCCESS);
  } else {
    wchar_t* found = FindInstalledLocation();
    // The found location begins with the opening quote of the command.
    if (found != NULL && found[0] != L'\0') CopyInto(removal->folder, found + 1);
    LogStep(L"installation found", found != NULL ? removal->folder : L"(none)", found != NULL ? ERROR_SUCCESS : ERROR_NOT_FOUND);
    if (found == NULL) return FALSE;
    HeapFree(GetProcessHeap(), 0, found);
  }
  if (removal->folder[0] != L'\0') RegistrationNamesFolder(removal->folder, &removal->machine);
  return TRUE;
}


// The identity of the installation's list: a new list is a new installation.
BOOL ListIdentity(const Removal& removal, FileIdentity* identity) {
  PathBuffer list;
  return removal.folder[0] != L'\0' && JoinPath(list, kPathCapacity, removal.folder, kInstallListFile) &&
         IdentityOf(list, identity);
}

}  // namespace

int RunRemoval(const UninstallOptions& options) { return RunRemovalWith(options, kInstallationLockWaitMs); }

int RunRemovalWith(const UninstallOptions& options, DWORD lock_wait_ms) {
  Removal removal;
  ZeroMemory(&removal, sizeof(removal));
  RecordExit(kExitSuccess);
  if (!FindFolder(options, &removal)) {
    // Nothing names a folder; records of the product that name none (a
    // removal stopped while it deleted them) are left-overs, and go.
    RemoveRegistrationOf(L"");
    LogStep(L"registration naming no folder removed", NULL, ERROR_SUCCESS);
    ShowMessage(NULL, kNotLocated, kCaption, MB_OK);
    return kRemovalDone;
  }
  JoinPath(removal.image, kPathCapacity, removal.folder, kUninstallerFile);
  // The first look, under the lock, and the questions without it: another
  // run may work on the installation meanwhile, so it is looked at again.
  HANDLE lock = NULL;
  if (!Lock(removal, lock_wait_ms, &lock)) return kRemovalFailed;
  Look(&removal);
  FileIdentity first_list = {0, 0};
  BOOL first_list_known = ListIdentity(removal, &first_list);
  if (!options.silent) ReleaseInstallationLock(&lock);
  if (Refused(removal)) {
    int refused = ShowRefusal(removal);
    FreeFolderLook(&removal.look);
    return refused;
  }
  if (!options.silent && ShowMessage(NULL, kAskUninstall, kCaption, MB_YESNO) != IDYES) {
    RecordExit(kExitCancelled);
    FreeFolderLook(&removal.look);
    return kRemovalDone;
  }
  BOOL delete_user_data =
      options.silent ? options.delete_user_data : ShowMessage(NULL, kAskKeepData, kCaption, MB_YESNO) == IDNO;
  FolderState first_state = removal.look.state;
  PathVerdict first_verdict = removal.verdict;
  int exit_code = kRemovalFailed;
  if (lock != NULL || Lock(removal, lock_wait_ms, &lock)) {
    if (!options.silent) Look(&removal);
    FileIdentity list = {0, 0};
    BOOL list_known = ListIdentity(removal, &list);
    BOOL same_list = list_known == first_list_known &&
                     (!list_known || (list.volume == first_list.volume && list.index == first_list.index));
    if (Refused(removal)) {
      exit_code = ShowRefusal(removal);
    } else if (removal.verdict != first_verdict || removal.look.state != first_state || !same_list) {
      RecordExit(kExitChanged);
      ShowMessage(NULL, kChanged, kCaption, MB_ICONERROR);
    } else {
      WaitingFirstStage first_stage = {NULL, NULL};
      if (options.silent) FindWaitingFirstStage(&first_stage);
      exit_code = RemoveLocked(&removal, delete_user_data, &first_stage);
      CloseFirstStage(&first_stage);
    }
    ReleaseInstallationLock(&lock);
  }
  FreeFolderLook(&removal.look);
  return exit_code;
}
