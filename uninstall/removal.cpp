#include "removal.h"

#include <windows.h>

#include "bounded_string.h"
#include "first_stage.h"
#include "folder_security.h"
#include "installation_lock.h"
#include "installed_location.h"
#include "message_box.h"
#include "path_guard.h"
#include "path_identity.h"
#include "prior_registration.h"
#include "private_temp.h"
#include "product_names.h"
#include "recovery.h"
#include "removal_messages.h"
#include "removal_steps.h"
#include "run_log.h"
#include "user_data.h"
#include "work_folder.h"

namespace {

const wchar_t kNotLocated[] =
    L"A formally installed copy of " KESTRELON_PRODUCT L" could not be located. Now exiting the uninstaller.";
const wchar_t kAskUninstall[] = L"Would you like to uninstall " KESTRELON_PRODUCT L"?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
const wchar_t kChanged[] = L"The installation changed meanwhile.\nNothing has been removed.";

// Whom the installation in |folder| is for: all users when it is registered
// for them.
FolderAudience AudienceOf(const wchar_t* folder) {
  return RegistrationIsMachineWide(folder) ? kAudienceMachine : kAudienceUser;
}

// Takes the lock of the folder; a message and FALSE when it cannot.
BOOL Lock(const Removal& removal, DWORD wait_ms, HANDLE* lock, RunOutcome* outcome) {
  FolderAudience audience = AudienceOf(removal.folder);
  DWORD status = AcquireInstallationLock(removal.folder, audience, wait_ms, lock);
  LogStep("lock", removal.folder, status);
  if (status == ERROR_SUCCESS) return TRUE;
  *outcome = Outcome(LockExit(status), status);
  wchar_t code[12], text[kMessageCapacity];
  const wchar_t* const parts[] = {L"The installation could not be locked (Win32 error code ", code,
                                  L").\nNothing has been changed."};
  if (FormatUnsigned(code, CountOf(code), status) != kBoundedOk) code[0] = L'\0';
  if (!FormatLockFailure(status, removal.folder, audience, text, CountOf(text))) ComposeInto(text, parts);
  ShowMessage(NULL, text, kRemovalCaption, MB_ICONERROR);
  return FALSE;
}

// Finishes what a stopped run left, then looks at the folder: with
// |for_change|, as the removal that follows needs it. The folders left as
// they are are told on the first look only.
void LookAtFolder(Removal* removal, BOOL for_change, BOOL image_aside, BOOL first) {
  FreeFolderLook(&removal->look);
  ZeroMemory(&removal->look, sizeof(removal->look));
  removal->verdict = kPathAccepted;
  if (removal->folder[0] == L'\0') return;
  RecoveryReport recovered;
  RecoverWorkFolders(removal->folder, VoucherRootsFor(RegistrationIsMachineWide(removal->folder)), NULL, &recovered);
  if (first) TellLeftovers(NULL, recovered);
  // A stopped update is setup's to undo: until then nothing here is sure.
  removal->verdict = recovered.updates_left > 0
                         ? kPathStoppedUpdate
                         : CheckRemovalTarget(removal->folder, for_change ? kLookChange : 0,
                                              image_aside ? removal->first_stage_file : NULL, &removal->look);
  LogStep("guard", removal->folder, (DWORD)removal->verdict);
}

BOOL Refused(const Removal& removal) {
  return removal.verdict != kPathAccepted && removal.verdict != kPathNotInstallation;
}

BOOL HoldsInstallation(const Removal& removal) {
  return removal.verdict == kPathAccepted &&
         IsInstallation(removal.look.state);
}

// Everything that is to go can go now, or nothing goes.
BOOL AllChangeable(const Removal& removal, RunOutcome* outcome) {
  DeleteProblem problem = removal.look.survey.blocked;
  DWORD status = problem.code;
  if (status == ERROR_SUCCESS && removal.user_data[0] != L'\0') {
    status = CheckTreeDeletable(removal.user_data, NULL, &problem);
  }
  LogDeleteStep("in-use check", removal.folder, status, problem);
  if (status != ERROR_SUCCESS) *outcome = Outcome(kExitInUse, status);
  return status == ERROR_SUCCESS;
}

// The removal's record of work: what it does and, for the user data, whose.
BOOL BeginRemovalRecord(const Removal& removal, BOOL delete_user_data, WorkRecord* record) {
  BeginWorkRecord(record, kWorkRemoval, AudienceOf(removal.folder),
                  removal.folder);
  record->delete_user_data = delete_user_data;
  if (!delete_user_data) return TRUE;
  return CopyInto(record->user_data, removal.user_data) == kBoundedOk &&
         CurrentUserSidText(record->user_sid, CountOf(record->user_sid));
}

// The running first stage's file may be renamed, not deleted: it waits in
// the work folder for the first stage to end. When it cannot move (taken
// since the in-use check) nothing has changed yet, and nothing does.
BOOL SetFirstStageAside(const Removal& removal, const WorkRecord& record, RunOutcome* outcome) {
  PathBuffer place;
  DWORD moved = JoinPath(place, kPathCapacity, record.work, kUninstallerFile) ? ERROR_SUCCESS
                                                                               : ERROR_FILENAME_EXCED_RANGE;
  if (moved == ERROR_SUCCESS && !MoveFileExW(removal.first_stage_file, place, 0)) moved = GetLastError();
  LogStep2("first stage set aside", removal.first_stage_file, place, moved);
  if (moved == ERROR_SUCCESS) return TRUE;
  *outcome = Outcome(kExitInUse, moved);
  DeleteProblem problem;
  LogStep("work folder deleted", record.work, DeleteWorkFolder(record, &problem));
  return FALSE;
}

void ReleaseWaitingFirstStage(const RemovalReport& so_far, void* context) {
  ReleaseFirstStage(static_cast<FirstStageHandles*>(context), Outcome(so_far.kind, so_far.code));
}

// Sets aside and deletes what the list names, then finishes the removal.
RunOutcome RemoveListed(Removal* removal, BOOL delete_user_data, FirstStageHandles* first_stage,
                        RemovalReport* report) {
  BOOL image_aside = first_stage->done != NULL && GetFileAttributesW(removal->first_stage_file) != INVALID_FILE_ATTRIBUTES;
  RunOutcome outcome = Outcome(kExitSuccess);
  if (!AllChangeable(*removal, &outcome)) return outcome;
  const PathSet& users = removal->look.survey.owned.users;
  for (const wchar_t* at = FirstPath(users); at != NULL; at = NextPath(users, at)) {
    LogStep2("left", removal->folder, at, 0);
  }
  WorkRecord record;
  DWORD status = BeginRemovalRecord(*removal, delete_user_data, &record) ? CreateWorkFolder(&record)
                                                                         : ERROR_NO_TOKEN;
  LogStep("work folder made", record.work, status);
  if (status != ERROR_SUCCESS) outcome = Outcome(kExitOther, status);
  if (status == ERROR_SUCCESS && (!image_aside || SetFirstStageAside(*removal, record, &outcome))) {
    FinishRemoval(record, &removal->look, image_aside ? ReleaseWaitingFirstStage : NULL, first_stage, report);
    outcome = Outcome(report->kind, report->code);
  }
  FreeWorkRecord(&record);
  return outcome;
}

// An empty folder, or none: nothing but the folder, the user data, the
// records, through the one finish of a removal, with no work folder.
RunOutcome RemoveEmpty(Removal* removal, BOOL delete_user_data, RemovalReport* report) {
  RunOutcome outcome = Outcome(kExitSuccess);
  if (!AllChangeable(*removal, &outcome)) return outcome;
  WorkRecord record;
  if (!BeginRemovalRecord(*removal, delete_user_data, &record)) return Outcome(kExitOther, ERROR_NO_TOKEN);
  FinishRemoval(record, &removal->look, NULL, NULL, report);
  FreeWorkRecord(&record);
  return Outcome(report->kind, report->code);
}

// The removal once the user (or --silent) said yes, under the lock.
RunOutcome RemoveLocked(Removal* removal, BOOL delete_user_data, FirstStageHandles* first_stage) {
  if (delete_user_data && !UserDataFolder(removal->user_data)) removal->user_data[0] = L'\0';
  RemovalReport report;
  ZeroMemory(&report, sizeof(report));
  RunOutcome outcome = HoldsInstallation(*removal) ? RemoveListed(removal, delete_user_data, first_stage, &report)
                                                   : RemoveEmpty(removal, delete_user_data, &report);
  ShowEnd(*removal, outcome, report);
  return outcome;
}

// The identity of the installation's list: a new list is a new installation.
BOOL ListIdentity(const Removal& removal, FileIdentity* identity) {
  PathBuffer list;
  return removal.folder[0] != L'\0' && JoinPath(list, kPathCapacity, removal.folder, kInstallListFile) &&
         IdentityOf(list, identity);
}

// What the first look found, to compare with the look under the lock taken
// again after the questions.
struct FirstLook {
  FolderState state;
  PathVerdict verdict;
  BOOL list_known;
  FileIdentity list;
};

FirstLook Remember(const Removal& removal) {
  FirstLook first;
  first.state = removal.look.state;
  first.verdict = removal.verdict;
  first.list_known = ListIdentity(removal, &first.list);
  return first;
}

// The lock of the run and the first stage that waits for it.
struct RunHolds {
  DWORD lock_wait_ms;
  HANDLE lock;
  FirstStageHandles first_stage;
};

// The removal under the lock taken again after the questions: only when the
// installation is still the one the user was asked about.
RunOutcome RemoveWhenUnchanged(Removal* removal, const UninstallOptions& options, BOOL delete_user_data,
                               const FirstLook& first, RunHolds* holds) {
  RunOutcome outcome = Outcome(kExitSuccess);
  if (holds->lock == NULL && removal->folder[0] != L'\0' && !Lock(*removal, holds->lock_wait_ms, &holds->lock, &outcome)) {
    return outcome;
  }
  if (!options.silent) LookAtFolder(removal, TRUE, FALSE, FALSE);
  FirstLook now = Remember(*removal);
  BOOL same_list = now.list_known == first.list_known && (!now.list_known || SameIdentity(now.list, first.list));
  if (Refused(*removal)) return ShowRefusal(*removal);
  if (now.verdict != first.verdict || now.state != first.state || !same_list) {
    ShowMessage(NULL, kChanged, kRemovalCaption, MB_ICONERROR);
    return Outcome(kExitChanged);
  }
  return RemoveLocked(removal, delete_user_data, &holds->first_stage);
}

// The folder to remove: the first stage's own, or the registered one.
BOOL FindFolder(const UninstallOptions& options, Removal* removal) {
  if (options.folder[0] != L'\0') {
    LogStep("installation given", options.folder, ERROR_SUCCESS);
    return CopyInto(removal->folder, options.folder) == kBoundedOk;
  }
  wchar_t* found = FindInstalledLocation();
  // The found location begins with the opening quote of the command.
  BOOL copied = found != NULL && (found[0] == L'\0' || CopyInto(removal->folder, found + 1) == kBoundedOk);
  LogStep("installation found", found != NULL ? removal->folder : L"(none)", found != NULL ? ERROR_SUCCESS : ERROR_NOT_FOUND);
  if (found != NULL) HeapFree(GetProcessHeap(), 0, found);
  return copied;
}

}  // namespace

BOOL RegistrationIsMachineWide(const wchar_t* folder) {
  BOOL machine = FALSE;
  return RegistrationNamesFolder(folder, &machine) && machine;
}

RunOutcome RunRemoval(const UninstallOptions& options) { return RunRemovalWith(options, kInstallationLockWaitMs); }

RunOutcome RunRemovalWith(const UninstallOptions& options, DWORD lock_wait_ms) {
  Removal removal;
  ZeroMemory(&removal, sizeof(removal));
  if (!FindFolder(options, &removal)) {
    // Nothing names a folder; records of the product that name none (a
    // removal stopped while it deleted them) are left-overs, and go.
    DWORD status = RemoveRegistrationOf(L"");
    LogStep("registration naming no folder removed", NULL, status);
    ShowMessage(NULL, kNotLocated, kRemovalCaption, MB_OK);
    return Outcome(status == ERROR_SUCCESS ? kExitSuccess : kExitRecordsLeft, status);
  }
  if (!JoinPath(removal.first_stage_file, kPathCapacity, removal.folder, kUninstallerFile)) removal.first_stage_file[0] = L'\0';
  RunHolds holds = {lock_wait_ms, NULL, {NULL, NULL, NULL}};
  if (options.silent) FindWaitingFirstStage(options.first_stage, &holds.first_stage);
  BOOL image_aside = holds.first_stage.done != NULL;
  // The first look, under the lock, and the questions without it: another
  // run may work on the installation meanwhile, so it is looked at again.
  RunOutcome outcome = Outcome(kExitSuccess);
  // A folder the guard refuses by its name alone is refused before the lock,
  // whose entry would lie beside it.
  removal.verdict = removal.folder[0] != L'\0' ? CheckRemovalPlace(removal.folder) : kPathAccepted;
  if (removal.verdict != kPathAccepted) {
    LogStep("guard", removal.folder, (DWORD)removal.verdict);
    outcome = ShowRefusal(removal);
  }
  // A registration that names no folder has nothing to lock: only records go.
  if (outcome.kind != kExitSuccess || (removal.folder[0] != L'\0' && !Lock(removal, lock_wait_ms, &holds.lock, &outcome))) {
    CloseFirstStageHandles(&holds.first_stage);
    return outcome;
  }
  LookAtFolder(&removal, options.silent, image_aside, TRUE);
  FirstLook first = Remember(removal);
  if (!options.silent) ReleaseInstallationLock(&holds.lock);
  BOOL delete_user_data = options.delete_user_data;
  if (Refused(removal)) {
    outcome = ShowRefusal(removal);
  } else if (!options.silent && ShowMessage(NULL, kAskUninstall, kRemovalCaption, MB_YESNO) != IDYES) {
    outcome = Outcome(kExitCancelled);
  } else {
    if (!options.silent) delete_user_data = ShowMessage(NULL, kAskKeepData, kRemovalCaption, MB_YESNO) == IDNO;
    outcome = RemoveWhenUnchanged(&removal, options, delete_user_data, first, &holds);
  }
  ReleaseInstallationLock(&holds.lock);
  // No first stage waits for this copy's end to delete its folder (none
  // waits, or it was released once the records were gone).
  if (holds.first_stage.done == NULL) LeavePrivateFolderToRestart();
  CloseFirstStageHandles(&holds.first_stage);
  FreeFolderLook(&removal.look);
  return outcome;
}
