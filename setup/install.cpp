#include "install.h"

#include "bounded_string.h"
#include "emoji_font.h"
#include "handles.h"
#include "install_scope.h"
#include "installation_lock.h"
#include "message_box.h"
#include "path_guard.h"
#include "prior_registration.h"
#include "product_names.h"
#include "progress.h"
#include "recovery.h"
#include "set_aside.h"
#include "registration.h"
#include "run_log.h"
#include "shortcuts.h"
#include "standard_exit.h"
#include "staged_update.h"
#include "step_report.h"
#include "update_recovery.h"

namespace {

const wchar_t kSetupCaption[] = KESTRELON_PRODUCT L" Setup";
const wchar_t kErrorCaption[] = L"Error";
const wchar_t kErrorPrefix[] = L"Error. Win32 error code is ";
const wchar_t kNoMemoryForError[] = L"Error. Win32 error code unknown: no memory for the message.";
const wchar_t kClearingFailed[] =
    L"Clearing of target directory failed. " KESTRELON_PRODUCT
    L" is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";
const DWORD kFirstNt6Major = 6;
const DWORD kFirstRegistrationBuild = 9200;

InstallResult Fail() {
  ReportProgress(0);
  return kInstallFailed;
}

InstallResult FailWithPlatformError(HWND owner, DWORD code) {
  SetLastError(code);
  wchar_t* text = FormatWin32Error();
  ShowMessage(owner, text != NULL ? text : kNoMemoryForError, kErrorCaption, MB_ICONERROR);
  if (text != NULL) HeapFree(GetProcessHeap(), 0, text);
  return Fail();
}

InstallResult FailWith(HWND owner, const wchar_t* text, UINT style) {
  ShowMessage(owner, text, kSetupCaption, style);
  return Fail();
}

InstallResult FailWithRefusal(HWND owner, const wchar_t* path, PathVerdict verdict, const FolderLook* look) {
  wchar_t text[1024];
  // A cut text still names the folder and the reason.
  FormatRefusal(text, 1024, L"Kestrelon cannot be installed into ", path, verdict, look,
                verdict == kPathUnreachable || verdict == kPathBadList
                    ? L"\nNothing has been changed."
                    : L"\nNothing has been changed. Please choose another folder.");
  return FailWith(owner, text, MB_ICONERROR);
}

// The user's own entry stands where the new version has one.
InstallResult FailWithUserEntry(HWND owner, const wchar_t* path, const wchar_t* entry) {
  wchar_t text[1024];
  const wchar_t* const parts[] = {
      L"Kestrelon cannot be installed into \"", path, L"\": \"", entry,
      L"\" is not one of the files that setup installed there, and the new version has a file or folder of that "
      L"name.\nNothing has been changed. Move it elsewhere and try again."};
  CopyInto(text, L"");
  AppendAll(text, CountOf(text), parts, CountOf(parts));  // a cut text still names the entry
  return FailWith(owner, text, MB_ICONERROR);
}

// The payload does not match the list it carries.
InstallResult FailWithPayloadList(HWND owner, const wchar_t* payload, DWORD code, const ListProblem& problem,
                                  const wchar_t* entry) {
  wchar_t text[1024];
  wchar_t line[12];
  FormatUnsigned(line, CountOf(line), problem.line);
  const wchar_t* reason = code == ERROR_FILE_INVALID ? L"\" has another size than its list gives"
                          : code == ERROR_DIRECTORY  ? L"\" is a file where its list has a folder, or the other way"
                          : L"\" is missing, or is not in its list";
  const wchar_t* const damaged[] = {L"The list of the files to install in \"", payload, L"\" is damaged (",
                                    problem.line != 0 ? L"line " : L"", problem.line != 0 ? line : L"",
                                    problem.line != 0 ? L": " : L"", problem.reason != NULL ? problem.reason : L"",
                                    L").\nNothing has been changed."};
  const wchar_t* const mismatch[] = {L"The files to install in \"", payload, L"\" do not match their list: \"",
                                     entry, reason, L".\nNothing has been changed."};
  CopyInto(text, L"");
  if (code == ERROR_INVALID_DATA) {
    AppendAll(text, CountOf(text), damaged, CountOf(damaged));
  } else {
    AppendAll(text, CountOf(text), mismatch, CountOf(mismatch));
  }
  return FailWith(owner, text, MB_ICONERROR);
}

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
  wchar_t text[512] = {0};
  const wchar_t* const parts[] = {
      L"install_emoji=", options.install_emoji ? L"1" : L"0",
      L" shortcuts=", options.shortcuts ? L"1" : L"0",
      L" no_registry_writes=", options.no_registry_writes ? L"1" : L"0",
      L" ungoogled=", options.ungoogled ? L"1" : L"0",
      L" classic_theme=", options.classic_theme ? L"1" : L"0",
      L" scope=", InstallScope != 0 ? L"current user" : L"all users",
  };
  // The longest text is about 120 characters; a cut one would still be logged.
  HRESULT shown = AppendAll(text, CountOf(text), parts, CountOf(parts));
  LogStep2(L"installation", options.path, shown == kBoundedOk ? text : L"(options not shown)", 0);
}

// The message for a failed update: the clearing message when the earlier
// installation is in use or could not be swapped, the code otherwise.
InstallResult FailUpdate(HWND owner, const wchar_t* target, const UpdateOutcome& outcome) {
  BOOL disk_full = outcome.code == ERROR_DISK_FULL || outcome.code == ERROR_HANDLE_DISK_FULL;
  RecordExit(outcome.step == kUpdateInUse       ? kExitInUse
             : outcome.step == kUpdateSwap      ? kExitSwap
             : outcome.step == kUpdateUserEntry ? kExitUserEntry
             : disk_full                        ? kExitDiskFull
             : outcome.step == kUpdateCopy || outcome.step == kUpdateList ? kExitCopy
                                                                          : kExitOther);
  if (outcome.step == kUpdateInUse || outcome.step == kUpdateSwap) return FailWith(owner, kClearingFailed, MB_OK);
  if (outcome.step == kUpdateUserEntry) return FailWithUserEntry(owner, target, outcome.path);
  return FailWithPlatformError(owner, outcome.code);
}

// The chosen steps after the swap, in their order and with their progress.
void RunChosenSteps(const SetupOptions& options, HKEY registration_root, HKEY scope_root, StepReport* report) {
  if (!options.no_registry_writes) {
    RemovePriorRegistration(kSetupCleanup);
    WriteRegistration(options.path, registration_root, scope_root, report);
  }
  ReportProgress(70);
  if (options.install_emoji) InstallEmojiFont(report);
  ReportProgress(85);
  if (options.shortcuts) CreateShortcuts(options.path, options.ungoogled, options.classic_theme, report);
  ReportProgress(100);
}

// Everything after the lock is taken.
InstallResult InstallLocked(HWND owner, const SetupOptions& options, const wchar_t* payload_folder,
                            const InstallSeams& seams) {
  HKEY scope_root = InstallScope != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  OSVERSIONINFOW version;
  ZeroMemory(&version, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(&version);
  HKEY registration_root = ChooseRegistrationRoot(scope_root, version.dwBuildNumber);

  // What a stopped run left beside the target decides the guard's verdict.
  RecoveryReport recovered;
  RecoverWorkFolders(options.path, UndoUpdate, &recovered);
  FolderLook look;
  PathVerdict verdict = CheckInstallTarget(options.path, payload_folder, &look);
  LogStep(L"guard", options.path, (DWORD)verdict);
  if (verdict != kPathAccepted) {
    RecordExit(kExitBadTarget);
    InstallResult refused = FailWithRefusal(owner, options.path, verdict, &look);
    FreeFolderLook(&look);
    return refused;
  }
  PathBuffer target;
  CopyInto(target, options.path);
  target[TrimmedLength(target)] = L'\0';
  ShellList source_list;
  DWORD major = LOBYTE(LOWORD(GetVersion()));
  if (!MakePayloadSource(source_list, payload_folder, major)) {
    FreeFolderLook(&look);
    RecordExit(kExitOther);
    return FailWithPlatformError(owner, ERROR_FILENAME_EXCED_RANGE);
  }
  UpdatePlan plan = {target, &look, payload_folder, source_list, major < kFirstNt6Major,
                     InstallScope != 0 ? kAudienceUser : kAudienceMachine, seams.copy, seams.rename};
  UpdateOutcome outcome;
  ReplaceTarget(plan, &outcome);
  FreeFolderLook(&look);
  if (outcome.step != kUpdateDone) return FailUpdate(owner, target, outcome);
  ReportProgress(50);

  StepReport report;
  report.count = 0;
  RunChosenSteps(options, registration_root, scope_root, &report);
  if (report.count == 0) return kInstallCompleted;
  RecordExit(kExitStepFailed);
  wchar_t text[2048];
  FormatStepFailures(report, options.path, text, CountOf(text));  // a cut text still names the first failures
  ShowMessage(owner, text, kSetupCaption, MB_ICONWARNING);
  return kInstallStepsFailed;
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

wchar_t* FormatWin32Error() {
  DWORD error = GetLastError();
  const size_t capacity = 40;  // the 27-character prefix, 10 digits, the terminator
  wchar_t* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, capacity * sizeof(wchar_t)));
  if (text == NULL) return NULL;
  wchar_t digits[11];
  const wchar_t* const parts[] = {kErrorPrefix, digits};
  if (FormatUnsigned(digits, CountOf(digits), error) != kBoundedOk ||
      AppendAll(text, capacity, parts, CountOf(parts)) != kBoundedOk) {
    HeapFree(GetProcessHeap(), 0, text);
    return NULL;
  }
  return text;
}

InstallResult RunInstallation(HWND owner, const SetupOptions& options) {
  InstallSeams seams = {kInstallationLockWaitMs, ShellCopyTree, RenameFolderInto};
  return RunInstallationWith(owner, options, seams);
}

InstallResult RunInstallationWith(HWND owner, const SetupOptions& given, const InstallSeams& seams) {
  SetupOptions options = given;
  if (options.path == NULL) options.path = L"";
  RecordExit(kExitSuccess);
  ReportProgress(10);
  LogOptions(options);
  // Nothing is looked at before the payload is known to be here.
  PathBuffer payload_folder = {0};
  DWORD status = LocatePayload(payload_folder);
  LogStep(L"payload", payload_folder, status);
  if (status != ERROR_SUCCESS) {
    RecordExit(kExitPayload);
    return FailWithPlatformError(owner, status);
  }
  // A release that carries its list is checked against it before anything changes.
  ListProblem list_problem;
  PathBuffer entry;
  status = CheckPayloadAgainstList(payload_folder, &list_problem, entry);
  LogStep2(L"payload list", payload_folder, entry, status);
  if (status != ERROR_SUCCESS) {
    RecordExit(kExitPayload);
    return FailWithPayloadList(owner, payload_folder, status, list_problem, entry);
  }

  HANDLE lock = NULL;
  status = AcquireInstallationLock(options.path, InstallScope == 0, seams.lock_wait_ms, &lock);
  LogStep(L"lock", options.path, status);
  if (status != ERROR_SUCCESS) RecordExit(LockExit(status));
  if (LockFailureText(status) != NULL) return FailWith(owner, LockFailureText(status), MB_ICONERROR);
  if (status != ERROR_SUCCESS) return FailWithPlatformError(owner, status);
  InstallResult result = InstallLocked(owner, options, payload_folder, seams);
  ReleaseInstallationLock(&lock);
  LogStep(L"installation result", options.path, (DWORD)result);
  return result;
}
