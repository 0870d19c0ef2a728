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
#include "removal_look.h"
#include "removal_messages.h"
#include "removal_steps.h"
#include "run_log.h"
#include "user_data.h"
#include "work_folder.h"

namespace {

const wchar_t kAskUninstall[] = L"Would you like to uninstall " KESTRELON_PRODUCT L"?";
const wchar_t kAskKeepData[] = L"Would you like to keep your user data?";

// Whom the installation in |folder| is for: all users when it is registered
// for them.
FolderAudience AudienceOf(const wchar_t* folder) {
  return RegistrationIsMachineWide(folder) ? kAudienceMachine : kAudienceUser;
}

// Takes the lock of the folder; FALSE and the failure when it cannot.
BOOL Lock(const Removal& removal, DWORD wait_ms, HANDLE* lock, RunOutcome* outcome) {
  FolderAudience audience = AudienceOf(removal.folder);
  DWORD status = AcquireInstallationLock(removal.folder, audience, wait_ms, lock);
  LogStep("lock", removal.folder, status);
  if (status == ERROR_SUCCESS) return TRUE;
  *outcome = LockFailure(status, removal.folder, audience);
  return FALSE;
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
  BOOL first_stage_aside = first_stage->done != NULL && GetFileAttributesW(removal->first_stage_file) != INVALID_FILE_ATTRIBUTES;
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
  if (status == ERROR_SUCCESS && (!first_stage_aside || SetFirstStageAside(*removal, record, &outcome))) {
    FinishRemoval(record, &removal->look, first_stage_aside ? ReleaseWaitingFirstStage : NULL, first_stage, report);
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
  return RemovalEnd(*removal, outcome, report);
}

// The lock of the run and the first stage that waits for it.
struct RunHolds {
  DWORD lock_wait_ms;
  HANDLE lock;
  FirstStageHandles first_stage;
};

// The questions, without the lock, so that another run is not kept waiting on
// them; then the lock again, and a look again, for the installation may have
// changed meanwhile. The removal only when it is still the one the user was
// asked about.
RunOutcome AskThenRemove(Removal* removal, RunHolds* holds) {
  FirstLook first = Remember(*removal);
  ReleaseInstallationLock(&holds->lock);
  if (ShowMessage(NULL, kAskUninstall, kRemovalCaption, MB_YESNO) != IDYES) return Outcome(kExitCancelled);
  BOOL delete_user_data = ShowMessage(NULL, kAskKeepData, kRemovalCaption, MB_YESNO) == IDNO;
  RunOutcome outcome = Outcome(kExitSuccess);
  if (removal->folder[0] != L'\0' && !Lock(*removal, holds->lock_wait_ms, &holds->lock, &outcome)) return outcome;
  LookAtFolder(removal, kLookToRemove, NULL);
  BOOL work_begun = WorkBegunMeanwhile(removal);
  if (Refused(*removal)) return RemovalRefusal(*removal);
  if (work_begun || !LooksAsFirst(*removal, first)) return Failure(kExitChanged, ERROR_SUCCESS, kMessageChanged);
  return RemoveLocked(removal, delete_user_data, &holds->first_stage);
}

// The lock of the folder: FALSE and the failure when the folder is refused by
// its name alone (before the lock, whose entry would lie beside it) or cannot
// be locked. A registration that names no folder has nothing to lock.
BOOL CheckPlaceThenLock(Removal* removal, RunHolds* holds, RunOutcome* outcome) {
  if (removal->folder[0] == L'\0') return TRUE;
  removal->verdict = CheckRemovalPlace(removal->folder);
  if (removal->verdict == kPathAccepted) return Lock(*removal, holds->lock_wait_ms, &holds->lock, outcome);
  LogStep("guard", removal->folder, (DWORD)removal->verdict);
  *outcome = RemovalRefusal(*removal);
  return FALSE;
}

// Under the lock: the run's one recovery and its first look, then the
// removal. Unattended, the run acts on that look, under the lock it never
// lets go; otherwise it asks first.
RunOutcome LookThenRemove(Removal* removal, const UninstallOptions& options, RunHolds* holds) {
  const wchar_t* waiting_file = holds->first_stage.done != NULL ? removal->first_stage_file : NULL;
  RecoverThenLook(removal, options.silent ? kLookToRemove : kLookToAsk, waiting_file);
  if (Refused(*removal)) return RemovalRefusal(*removal);
  return options.silent ? RemoveLocked(removal, options.delete_user_data, &holds->first_stage)
                        : AskThenRemove(removal, holds);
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

// The run from finding the folder to its end, the lock let go again.
RunOutcome FindThenRemove(const UninstallOptions& options, Removal* removal, RunHolds* holds) {
  if (!FindFolder(options, removal)) {
    // Nothing names a folder; records of the product that name none (a
    // removal stopped while it deleted them) are left-overs, and go.
    DWORD status = RemoveRegistrationOf(L"");
    LogStep("registration naming no folder removed", NULL, status);
    return Failure(status == ERROR_SUCCESS ? kExitSuccess : kExitRecordsLeft, status, kMessageNotLocated);
  }
  if (!JoinPath(removal->first_stage_file, kPathCapacity, removal->folder, kUninstallerFile)) {
    removal->first_stage_file[0] = L'\0';
  }
  if (options.silent) FindWaitingFirstStage(options.first_stage, &holds->first_stage);
  RunOutcome outcome = Outcome(kExitSuccess);
  if (!CheckPlaceThenLock(removal, holds, &outcome)) return outcome;
  outcome = LookThenRemove(removal, options, holds);
  ReleaseInstallationLock(&holds->lock);
  return outcome;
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
  RunHolds holds = {lock_wait_ms, NULL, {NULL, NULL, NULL}};
  RunOutcome outcome = FindThenRemove(options, &removal, &holds);
  // Told once the lock is let go: no other run waits on the box.
  ShowOutcome(outcome);
  // No first stage waits for this copy's end to delete its folder (none
  // waits, or it was released once the records were gone).
  if (holds.first_stage.done == NULL) LeavePrivateFolderToRestart();
  CloseFirstStageHandles(&holds.first_stage);
  FreeFolderLook(&removal.look);
  return outcome;
}
