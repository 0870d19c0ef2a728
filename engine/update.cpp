#include "update.h"

#include "handles.h"
#include "held_move.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "user_entries.h"

namespace {

BOOL Fail(UpdateOutcome* outcome, UpdateStep step, DWORD code, const wchar_t* path) {
  outcome->step = step;
  outcome->code = code;
  if (CopyInto(outcome->path, path) != kBoundedOk) outcome->path[0] = L'\0';
  return FALSE;
}

// Protects the folder at |path| for |audience| through a handle of its own.
DWORD ProtectFolderAt(const wchar_t* path, FolderAudience audience) {
  OwnedHandle held;
  DWORD status = OpenFolderChecked(path, WRITE_DAC | READ_CONTROL, held.out());
  return status == ERROR_SUCCESS ? ProtectHeldFolder(held.get(), audience) : status;
}

// ERROR_SUCCESS when something stands at |path| (opened without following
// links), ERROR_FILE_NOT_FOUND when nothing does, or the error of the look.
DWORD LookAt(const wchar_t* path) {
  OwnedHandle held;
  DWORD status = OpenPathChecked(path, FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, held.out());
  return status == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : status;
}

// Before anything changes: what of the earlier installation is in use.
BOOL CheckInUse(const UpdatePlan& plan, UpdateOutcome* outcome) {
  const DeleteProblem& blocked = plan.look->survey.blocked;
  LogStep("in-use check", blocked.code == ERROR_SUCCESS ? plan.target : blocked.path, blocked.code);
  return blocked.code == ERROR_SUCCESS || Fail(outcome, kUpdateInUse, blocked.code, blocked.path);
}

// Before anything changes: the user's entries where the payload has entries
// of its own.
BOOL CheckUserEntries(const UpdatePlan& plan, UpdateOutcome* outcome) {
  const PathSet& users = plan.look->survey.owned.users;
  for (const wchar_t* at = FirstPath(users); at != NULL; at = NextPath(users, at)) {
    PathBuffer in_target;
    if (!JoinPath(in_target, kPathCapacity, plan.target, at)) return Fail(outcome, kUpdateUserEntry, ERROR_FILENAME_EXCED_RANGE, at);
    LogStep("user's entry", in_target, 0);
    if (FindInList(plan.payload->entries, at, TextLength(at)) != NULL) {
      return Fail(outcome, kUpdateUserEntry, ERROR_ALREADY_EXISTS, in_target);
    }
  }
  return TRUE;
}

// Copies the payload into the staging folder, checks the copy, protects the
// new installation and writes its installed-files list.
BOOL Stage(const UpdatePlan& plan, WorkRecord* record, UpdateOutcome* outcome) {
  DWORD status = CreateStagingFolder(record);
  // A payload's contents (Vista on) go into a folder that stands: the shell
  // copies into a new one more slowly. It takes the stage's protected list.
  size_t source_length = TextLength(plan.payload_source);
  BOOL contents = source_length >= 2 && plan.payload_source[source_length - 1] == L'*';
  if (status == ERROR_SUCCESS && contents && !CreateDirectoryW(record->new_installation, NULL)) status = GetLastError();
  LogStep("stage made", record->staging_folder, status);
  if (status != ERROR_SUCCESS) return Fail(outcome, kUpdateWorkFolder, status, record->staging_folder);
  ShellList staged_list;
  if (!MakeShellList(staged_list, record->new_installation)) return Fail(outcome, kUpdateCopy, ERROR_FILENAME_EXCED_RANGE, record->new_installation);
  ShellResult copied = plan.copy(plan.payload_source, staged_list);
  LogStep2("copy", plan.payload_source, record->new_installation, (DWORD)copied.code);
  if (copied.code != 0) return Fail(outcome, kUpdateCopy, (DWORD)copied.code, record->new_installation);
  // A shell copy can report success and still have left things out.
  if (copied.aborted) return Fail(outcome, kUpdateCopy, ERROR_CANCELLED, record->new_installation);
  PathBuffer entry;
  status = CheckCopy(record->new_installation, *plan.payload, entry);
  LogStep("copy check", status == ERROR_SUCCESS ? record->new_installation : entry, status);
  // Other contents than the release list gives are the payload's fault, not the copy's.
  if (status == kContentsDifferError) return Fail(outcome, kUpdatePayload, status, entry);
  if (status != ERROR_SUCCESS) return Fail(outcome, kUpdateCopy, status, entry);
  status = ProtectFolderAt(record->new_installation, plan.audience);
  LogStep("new installation protected", record->new_installation, status);
  if (status != ERROR_SUCCESS) return Fail(outcome, kUpdateWorkFolder, status, record->new_installation);
  status = SaveList(plan.payload->list, record->new_installation);
  LogStep("list written", record->new_installation, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateList, status, record->new_installation);
}

BOOL CarryInto(const UpdatePlan& plan, const WorkRecord& record, UpdateOutcome* outcome) {
  DeleteProblem problem;
  DWORD status = CarryUserEntries(plan.target, record.new_installation, record.carried, &problem);
  LogStep2("swap: carried", plan.target, record.new_installation, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateSwap, status, problem.path);
}

BOOL SetAside(const UpdatePlan& plan, const WorkRecord& record, UpdateOutcome* outcome) {
  DWORD status = RetryFolderRename(plan.rename, plan.target, record.work, FindLast(const_cast<wchar_t*>(record.aside), L'\\') + 1);
  LogStep2("swap: set aside", plan.target, record.aside, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateSwap, status, plan.target);
}

BOOL PutInPlace(const UpdatePlan& plan, const WorkRecord& record, UpdateOutcome* outcome) {
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (!SplitFolderPath(plan.target, parent, &name)) return Fail(outcome, kUpdateSwap, ERROR_INVALID_NAME, plan.target);
  DWORD status = RetryFolderRename(plan.rename, record.new_installation, parent, name);
  LogStep2("swap: put in place", record.new_installation, plan.target, status);
  return status == ERROR_SUCCESS || Fail(outcome, kUpdateSwap, status, plan.target);
}

// A machine-wide installation in a folder that others may change could see
// entries planted beside it: the log says so.
void WarnOfOpenParent(const wchar_t* target) {
  PathBuffer parent;
  const wchar_t* name = NULL;
  OwnedHandle held;
  wchar_t who[kSidTextCapacity];
  if (SplitFolderPath(target, parent, &name) && OpenFolderChecked(parent, READ_CONTROL, held.out()) == ERROR_SUCCESS &&
      OthersMayChange(held.get(), who)) {
    LogStep2("warning: others may change the folder that holds the installation", parent, who, ERROR_INVALID_ACL);
  }
}

BOOL BeginRecord(const UpdatePlan& plan, WorkRecord* record) {
  BeginWorkRecord(record, kWorkUpdate, plan.audience, plan.target);
  const PathSet& users = plan.look->survey.owned.users;
  for (const wchar_t* at = FirstPath(users); at != NULL; at = NextPath(users, at)) {
    if (!AddToPathSet(&record->carried, at, TextLength(at))) return FALSE;
  }
  return TRUE;
}

BOOL MakeWorkFolder(const UpdatePlan& plan, WorkRecord* record, UpdateOutcome* outcome) {
  if (plan.audience == kAudienceMachine) WarnOfOpenParent(plan.target);
  if (!BeginRecord(plan, record)) return Fail(outcome, kUpdateWorkFolder, ERROR_NOT_ENOUGH_MEMORY, plan.target);
  DWORD status = CreateWorkFolder(record);
  LogStep("work folder made", record->work, status);
  return status == ERROR_SUCCESS ||
         Fail(outcome, kUpdateWorkFolder, status, record->work[0] != L'\0' ? record->work : plan.target);
}

// The stage is empty once the new installation stands in place; the earlier
// installation goes with the work folder.
BOOL DiscardWork(const WorkRecord& record) {
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(record.staging_folder, &problem);
  LogDeleteStep("stage deleted", record.staging_folder, status, problem);
  status = DeleteWorkFolder(record, &problem);
  LogDeleteStep("work folder deleted", record.work, status, problem);
  return TRUE;
}

BOOL RunAction(UpdateAction action, const UpdatePlan& plan, WorkRecord* record, UpdateOutcome* outcome) {
  switch (action) {
    case kUpdateCheckInUse:
      return CheckInUse(plan, outcome);
    case kUpdateCheckUserEntries:
      return CheckUserEntries(plan, outcome);
    case kUpdateMakeWorkFolder:
      return MakeWorkFolder(plan, record, outcome);
    case kUpdateStagePayload:
      return Stage(plan, record, outcome);
    case kUpdateCarryUserEntries:
      return CarryInto(plan, *record, outcome);
    case kUpdateSetAside:
      return SetAside(plan, *record, outcome);
    case kUpdatePutInPlace:
      return PutInPlace(plan, *record, outcome);
    case kUpdateDiscardWork:
      return DiscardWork(*record);
  }
  return Fail(outcome, kUpdateWorkFolder, ERROR_INVALID_FUNCTION, plan.target);
}

}  // namespace

UpdateSteps PlanUpdate(FolderState state, DWORD user_entries) {
  UpdateSteps steps;
  steps.count = 0;
  steps.actions[steps.count++] = kUpdateCheckInUse;
  if (user_entries > 0) steps.actions[steps.count++] = kUpdateCheckUserEntries;
  steps.actions[steps.count++] = kUpdateMakeWorkFolder;
  steps.actions[steps.count++] = kUpdateStagePayload;
  if (state != kFolderAbsent) {
    if (user_entries > 0) steps.actions[steps.count++] = kUpdateCarryUserEntries;
    steps.actions[steps.count++] = kUpdateSetAside;
  }
  steps.actions[steps.count++] = kUpdatePutInPlace;
  steps.actions[steps.count++] = kUpdateDiscardWork;
  return steps;
}

void ReplaceTarget(const UpdatePlan& plan, UpdateOutcome* outcome) {
  ZeroMemory(outcome, sizeof(*outcome));
  const UpdateSteps steps = PlanUpdate(plan.look->state, plan.look->survey.owned.users.count);
  WorkRecord record;
  ZeroMemory(&record, sizeof(record));
  BOOL work_made = FALSE;
  for (int i = 0; i < steps.count; ++i) {
    if (!RunAction(steps.actions[i], plan, &record, outcome)) {
      // Whatever failed after the work folder was made is undone from it.
      DWORD status = work_made ? UndoUpdate(record) : ERROR_SUCCESS;
      if (status != ERROR_SUCCESS) LogStep("work folder kept", record.work, status);
      break;
    }
    work_made = work_made || steps.actions[i] == kUpdateMakeWorkFolder;
  }
  FreeWorkRecord(&record);
}

DWORD UndoUpdate(const WorkRecord& record) {
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (!SplitFolderPath(record.target, parent, &name)) return ERROR_INVALID_NAME;
  DWORD target = LookAt(record.target), aside = LookAt(record.aside);
  if ((target != ERROR_SUCCESS && target != ERROR_FILE_NOT_FOUND) || (aside != ERROR_SUCCESS && aside != ERROR_FILE_NOT_FOUND)) {
    return target != ERROR_SUCCESS ? target : aside;
  }
  BOOL stage_ours = LookAt(record.staging_folder) == ERROR_SUCCESS && IsVouchedFolder(record.staging_folder, record.voucher.stage_id, record);
  BOOL staged = stage_ours && LookAt(record.new_installation) == ERROR_SUCCESS;
  // Stopped between the two renames: the earlier installation lies whole aside.
  if (target == ERROR_FILE_NOT_FOUND && aside == ERROR_SUCCESS) {
    if (!IsVouchedFolder(record.aside, record.voucher.earlier_id, record)) {
      LogStep("recovery: not the earlier installation that was set aside: left", record.aside, ERROR_INVALID_OWNER);
      return ERROR_INVALID_OWNER;
    }
    DWORD status = RetryFolderRename(RenameFolderInto, record.aside, parent, name);
    LogStep2("recovery: put back", record.aside, record.target, status);
    if (status != ERROR_SUCCESS) return status;
    aside = ERROR_FILE_NOT_FOUND;
    target = ERROR_SUCCESS;
  }
  DeleteProblem problem;
  DWORD status = staged && target == ERROR_SUCCESS ? CarryBack(record.new_installation, record.target, record.carried, &problem)
                                                  : ERROR_SUCCESS;
  LogStep2("recovery: carried back", record.new_installation, record.target, status);
  if (status != ERROR_SUCCESS) return status;
  // A stage that nothing vouches for is left, unless a run was stopped
  // between making it and vouching for it: then it is empty.
  if (stage_ours || (LookAt(record.staging_folder) == ERROR_SUCCESS && FolderIsEmpty(record.staging_folder))) {
    status = DeleteTreeSafely(record.staging_folder, &problem);
    LogDeleteStep("recovery: stage deleted", record.staging_folder, status, problem);
    if (status != ERROR_SUCCESS) return status;
  }
  // What is still aside is the earlier installation of an update that had
  // swapped: the new one stands in the target.
  if (aside == ERROR_SUCCESS && (target != ERROR_SUCCESS || staged)) {
    LogStep("recovery: earlier installation kept aside", record.aside, ERROR_ALREADY_EXISTS);
    return ERROR_ALREADY_EXISTS;
  }
  status = DeleteWorkFolder(record, &problem);
  LogDeleteStep("recovery: work folder deleted", record.work, status, problem);
  return status;
}
