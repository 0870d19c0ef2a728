#include "install.h"

#include <shlobj.h>

#include "bounded_string.h"
#include "emoji_font.h"
#include "held_move.h"
#include "install_failures.h"
#include "installation_lock.h"
#include "path_guard.h"
#include "payload_check.h"
#include "prior_registration.h"
#include "product_names.h"
#include "progress.h"
#include "recovery.h"
#include "registration.h"
#include "outcome.h"
#include "run_log.h"
#include "setup_messages.h"
#include "shortcuts.h"
#include "step_report.h"
#include "update.h"

namespace {

const DWORD kFirstNt6Major = 6;
const DWORD kFirstRegistrationBuild = 9200;

// The payload folder of the current directory, which must hold quarlix.exe.
// ERROR_SUCCESS, or the code of the step that failed.
DWORD LocatePayload(PathBuffer payload_folder) {
  PathBuffer directory;
  ZeroMemory(directory, sizeof(directory));
  DWORD length = GetCurrentDirectoryW(kPathCapacity, directory);
  if (length == 0) return GetLastError();
  if (length >= kPathCapacity || !JoinPath(payload_folder, kPathCapacity, directory, kPayloadFolder)) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  PathBuffer program;
  if (!JoinPath(program, kPathCapacity, payload_folder, kProgramFile)) return ERROR_FILENAME_EXCED_RANGE;
  return GetFileAttributesW(program) != INVALID_FILE_ATTRIBUTES ? ERROR_SUCCESS : GetLastError();
}

void LogOptions(const SetupOptions& options) {
  if (RunLogPath() == NULL) return;
  wchar_t text[kMessageCapacity];
  const wchar_t* const parts[] = {
      L"install_emoji=", options.install_emoji ? L"1" : L"0",
      L" shortcuts=", options.shortcuts ? L"1" : L"0",
      L" no_registry_writes=", options.no_registry_writes ? L"1" : L"0",
      L" ungoogled=", options.ungoogled ? L"1" : L"0",
      L" classic_theme=", options.classic_theme ? L"1" : L"0",
      L" scope=", options.all_users ? L"all users" : L"current user",
  };
  ComposeInto(text, parts);  // a cut text would still be logged
  LogStep2("installation", options.path, text, 0);
}

// The chosen steps after the swap, in their order and with their progress.
void RunChosenSteps(const SetupOptions& options, HKEY registration_root, HKEY scope_root, StepReport* report) {
  if (!options.no_registry_writes) {
    WriteRegistration(options.path, registration_root, scope_root, report);
    RemovePriorRegistration(registration_root);
  }
  ReportProgress(70);
  if (options.install_emoji) InstallEmojiFont(report);
  ReportProgress(85);
  if (options.shortcuts) CreateShortcuts(options, report);
  ReportProgress(100);
}

RunOutcome RunSteps(const SetupOptions& options) {
  HKEY scope_root = options.all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  OSVERSIONINFOW version;
  ZeroMemory(&version, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(&version);
  StepReport report;
  report.count = 0;
  RunChosenSteps(options, ChooseRegistrationRoot(scope_root, version.dwBuildNumber), scope_root, &report);
  if (report.count == 0) return Outcome(kExitSuccess);
  return StepsFailure(report, options.path, options.all_users);
}

// The guard refused |path| with |verdict| (|look| its finding, or NULL): a
// folder that cannot be looked at or whose list is damaged is no choice to
// change; for any other, another folder may do.
RunOutcome TargetRefusal(const wchar_t* path, PathVerdict verdict, const FolderLook* look) {
  BOOL unusable = verdict == kPathUnreachable || verdict == kPathBadList;
  return RefusalFailure(kExitBadTarget, unusable ? kMessageTargetUnusable : kMessageTargetRefused,
                        {path, verdict, look});
}

// Everything after the lock is taken.
RunOutcome InstallLocked(HWND owner, const SetupOptions& options, const Payload& payload, const InstallSeams& seams) {
  // What a stopped run left beside the target decides the guard's verdict.
  RecoveryReport recovered;
  RecoverWorkFolders(options.path, VoucherRootsFor(options.all_users), UndoUpdate, &recovered);
  RunOutcome warnings[kMaxLeftoverWarnings];
  for (int i = 0, count = LeftoverWarnings(recovered, warnings); i < count; ++i) ShowOutcome(owner, warnings[i]);
  FolderLook look;
  PathVerdict verdict = CheckInstallTarget(options.path, payload.folder, payload.deepest, &look);
  LogStep("guard", options.path, (DWORD)verdict);
  PathBuffer target;
  ShellList source_list;
  DWORD major = LOBYTE(LOWORD(GetVersion()));
  RunOutcome outcome = Outcome(kExitSuccess);
  if (verdict != kPathAccepted) {
    outcome = TargetRefusal(options.path, verdict, &look);
  } else if (CopyInto(target, options.path) != kBoundedOk || !MakePayloadSource(source_list, payload.folder, major)) {
    outcome = Failure(kExitOther, ERROR_FILENAME_EXCED_RANGE, kMessageWin32Error, {options.path});
  } else {
    target[TrimmedLength(target)] = L'\0';
    UpdatePlan plan = {target, &look, &payload, source_list, options.all_users ? kAudienceMachine : kAudienceUser,
                       seams.copy, seams.rename};
    UpdateOutcome update;
    ReplaceTarget(plan, &update);
    if (update.step != kUpdateDone) outcome = UpdateFailure(target, payload.folder, update);
  }
  FreeFolderLook(&look);
  if (outcome.kind != kExitSuccess) return outcome;
  ReportProgress(50);
  return RunSteps(options);
}

// The payload, walked once and checked against the list it carries.
RunOutcome ReadPayload(Payload* payload) {
  PathBuffer folder, entry;
  DWORD status = LocatePayload(folder);
  LogStep("payload", folder, status);
  if (status == ERROR_SUCCESS) status = SurveyPayload(folder, payload, entry);
  if (status != ERROR_SUCCESS) return Failure(kExitPayload, status, kMessageWin32Error, {folder});
  // A release that carries its list is checked against it before anything changes.
  ListProblem list_problem;
  status = CheckPayloadAgainstList(payload, &list_problem, entry);
  LogStep2("payload list", folder, entry, status);
  if (status != ERROR_SUCCESS) return PayloadListFailure(folder, status, list_problem, entry);
  return Outcome(kExitSuccess);
}

// Missing folders above a new target are plain folders of the drive, made as
// the shell makes folders, once the place is known to be acceptable: the
// lock lies beside the target.
// An installation for all users is what every administrator runs: a folder
// above it that others may rename or replace lets them put their own
// program where its registration points.
RunOutcome RefuseRenamableFolderAbove(const wchar_t* path) {
  PathBuffer folder;
  wchar_t who[300];
  if (!FindRenamableFolderAbove(path, folder, who, CountOf(who))) return Outcome(kExitSuccess);
  LogStep2("guard: others may rename or replace", folder, who, ERROR_INVALID_ACL);
  return Failure(kExitBadTarget, ERROR_INVALID_ACL, kMessageRenamableAbove, {folder, who});
}

RunOutcome MakeParents(const SetupOptions& options, const wchar_t* payload_folder) {
  const wchar_t* path = options.path;
  PathVerdict verdict = CheckInstallPlace(path, payload_folder);
  if (verdict != kPathAccepted) {
    LogStep("guard", path, (DWORD)verdict);
    return TargetRefusal(path, verdict, NULL);
  }
  if (options.all_users) {
    RunOutcome refused = RefuseRenamableFolderAbove(path);
    if (refused.kind != kExitSuccess) return refused;
  }
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (SplitFolderPath(path, parent, &name) && GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES) {
    // For all users, protected from the start: nobody else may rename them.
    DWORD status = options.all_users ? CreateMissingFolders(parent, kAudienceMachine)
                                     : (DWORD)SHCreateDirectoryExW(NULL, parent, NULL);
    LogStep("folders above made", parent, status);
  }
  return Outcome(kExitSuccess);
}

}  // namespace

HKEY ChooseRegistrationRoot(HKEY scope_root, DWORD build_number) {
  return build_number < kFirstRegistrationBuild ? HKEY_LOCAL_MACHINE : scope_root;
}

BOOL MakePayloadSource(ShellList list, const wchar_t* payload_folder, DWORD major) {
  if (!MakeShellList(list, payload_folder)) return FALSE;
  if (major >= kFirstNt6Major && AppendBounded(list, kPathCapacity, L"\\*") != kBoundedOk) {
    ZeroMemory(list, sizeof(ShellList));
    return FALSE;
  }
  return TRUE;
}

RunOutcome RunInstallation(HWND owner, const SetupOptions& options) {
  InstallSeams seams = {kInstallationLockWaitMs, ShellCopyTree, RenameFolderInto};
  return RunInstallationWith(owner, options, seams);
}

RunOutcome RunInstallationWith(HWND owner, const SetupOptions& given, const InstallSeams& seams) {
  SetupOptions options = given;
  if (options.path == NULL) options.path = L"";
  ReportProgress(10);
  LogOptions(options);
  // Nothing is looked at before the payload is known to be here and whole.
  Payload payload;
  ZeroMemory(&payload, sizeof(payload));
  RunOutcome outcome = ReadPayload(&payload);
  if (outcome.kind == kExitSuccess) outcome = MakeParents(options, payload.folder);
  HANDLE lock = NULL;
  if (outcome.kind == kExitSuccess) {
    FolderAudience audience = options.all_users ? kAudienceMachine : kAudienceUser;
    DWORD status = AcquireInstallationLock(options.path, audience, seams.lock_wait_ms, &lock);
    LogStep("lock", options.path, status);
    if (status != ERROR_SUCCESS) outcome = LockFailure(status, options.path, audience);
  }
  if (outcome.kind == kExitSuccess) outcome = InstallLocked(owner, options, payload, seams);
  ReleaseInstallationLock(&lock);
  FreePayload(&payload);
  // Told once the lock is let go: no other run waits on the box.
  ShowOutcome(owner, outcome);
  if (!Installed(outcome)) ReportProgress(0);
  // 1: installed; 2: installed, a chosen step failed; 0: nothing changed.
  LogStep("installation result", options.path, outcome.kind == kExitSuccess ? 1 : Installed(outcome) ? 2 : 0);
  return outcome;
}
