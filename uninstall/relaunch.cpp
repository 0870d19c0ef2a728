#include "relaunch.h"

#include "bounded_string.h"
#include "exit_codes.h"
#include "first_stage.h"
#include "handles.h"
#include "path_shape.h"
#include "private_temp.h"
#include "removal_messages.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "outcome.h"
#include "system_library.h"

namespace {
// The copy's path, its switches, the installation's folder in hexadecimal
// (four digits a character) and a log path of up to 259 characters.
const size_t kCommandCapacity = 2048;

RunOutcome Fail(MessageId message, DWORD code) { return Failure(kExitRelaunch, code, message); }

// The silent first stage waits for the removal: for the copy's end, or for
// its signal that it needs this process gone to delete this program's file
// (|*copy_ended| FALSE then).
RunOutcome WaitForRemoval(const UninstallOptions& options, HANDLE copy, const FirstStageHandles& signal,
                          BOOL* copy_ended) {
  HANDLE handles[2] = {copy, signal.done};
  DWORD count = signal.done != NULL ? 2 : 1;
  DWORD waited = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  *copy_ended = waited == WAIT_OBJECT_0;
  // Released before its end: the removal's outcome is what the copy left.
  if (waited == WAIT_OBJECT_0 + 1) return SignalledOutcome(signal);
  DWORD exit_code = 0;
  if (waited != WAIT_OBJECT_0) return Outcome(kExitOther, GetLastError());
  if (!GetExitCodeProcess(copy, &exit_code)) return Outcome(kExitOther, GetLastError());
  // The copy was started with this process's switches: its code is of the
  // same table.
  return OutcomeOfCopy(exit_code, options.standard_exit_codes);
}

// The extended start record and its handle list (Vista on), declared here
// since the programs are built for XP's headers.
typedef struct AttributeList* AttributeListPtr;
struct StartupInfoEx {
  STARTUPINFOW StartupInfo;
  AttributeListPtr lpAttributeList;
};
const DWORD_PTR kHandleListAttribute = 0x00020002;  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
const DWORD kExtendedStartupInfo = 0x00080000;      // EXTENDED_STARTUPINFO_PRESENT
typedef BOOL(WINAPI* InitializeAttributesFn)(AttributeListPtr, DWORD, DWORD, PSIZE_T);
typedef BOOL(WINAPI* UpdateAttributeFn)(AttributeListPtr, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);
typedef void(WINAPI* DeleteAttributesFn)(AttributeListPtr);

// Starts |command| with its current directory |directory|. With |signal|
// made, the copy inherits its three handles, and from Vista on only them
// (a handle list); before Vista every inheritable handle of this process,
// which makes none but these.
BOOL StartCopy(wchar_t* command, const wchar_t* directory, FirstStageHandles* signal, PROCESS_INFORMATION* process) {
  StartupInfoEx startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  BOOL inherit = signal->done != NULL;
  DWORD flags = 0;
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  InitializeAttributesFn initialize = LibraryFunction<InitializeAttributesFn>(kernel, "InitializeProcThreadAttributeList");
  UpdateAttributeFn update = LibraryFunction<UpdateAttributeFn>(kernel, "UpdateProcThreadAttribute");
  DeleteAttributesFn remove = LibraryFunction<DeleteAttributesFn>(kernel, "DeleteProcThreadAttributeList");
  ULONG_PTR attributes[16];
  SIZE_T size = sizeof(attributes);
  HANDLE handles[3] = {signal->done, signal->outcome, signal->process};
  if (inherit && initialize != NULL && update != NULL && remove != NULL &&
      initialize(reinterpret_cast<AttributeListPtr>(attributes), 1, 0, &size)) {
    startup.lpAttributeList = reinterpret_cast<AttributeListPtr>(attributes);
    if (update(startup.lpAttributeList, 0, kHandleListAttribute, handles, sizeof(handles), NULL, NULL)) {
      startup.StartupInfo.cb = sizeof(startup);
      flags = kExtendedStartupInfo;
    }
  }
  BOOL started = CreateProcessW(NULL, command, NULL, NULL, inherit, flags, NULL, directory, &startup.StartupInfo,
                                process);
  DWORD status = started ? ERROR_SUCCESS : GetLastError();
  if (startup.lpAttributeList != NULL) remove(startup.lpAttributeList);
  SetLastError(status);
  return started;
}

RunOutcome Start(const UninstallOptions& options, wchar_t* command, const wchar_t* temp_folder,
                 const wchar_t* private_folder, FirstStageHandles* signal) {
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  // The temporary folder as the copy's current directory: a process's current
  // directory cannot be removed, and the installed folder is to be removed.
  BOOL started = StartCopy(command, temp_folder, signal, &process);
  DWORD status = started ? ERROR_SUCCESS : GetLastError();
  LogStep("relaunch", command, status);
  RunOutcome outcome = started ? Outcome(kExitSuccess) : Failure(kExitRelaunch, status, kMessageStartFailed, {command});
  if (started && options.silent) {
    BOOL copy_ended = FALSE;
    outcome = WaitForRemoval(options, process.hProcess, *signal, &copy_ended);
    // A copy that has ended leaves its folder to this process; one that
    // waits for this process to end leaves it to the next run.
    if (copy_ended) {
      DeleteProblem problem;
      LogStep("private folder deleted", private_folder, DeleteTreeSafely(private_folder, &problem));
    }
  }
  CloseHandleAndReset(&process.hProcess);
  CloseHandleAndReset(&process.hThread);
  return outcome;
}

// Appends |text| quoted as one argument: backslashes before the closing
// quote doubled, so that they do not escape it.
BOOL AppendQuoted(wchar_t* out, size_t capacity, const wchar_t* prefix, const wchar_t* text) {
  if (AppendBounded(out, capacity, L" \"") != kBoundedOk || AppendBounded(out, capacity, prefix) != kBoundedOk ||
      AppendBounded(out, capacity, text) != kBoundedOk) {
    return FALSE;
  }
  size_t trailing = 0;
  for (size_t length = TextLength(text); length > trailing && text[length - 1 - trailing] == L'\\';) ++trailing;
  for (size_t i = 0; i < trailing; ++i) {
    if (AppendBounded(out, capacity, L"\\") != kBoundedOk) return FALSE;
  }
  return AppendBounded(out, capacity, L"\"") == kBoundedOk;
}
}  // namespace

BOOL BuildRelaunchCommand(const wchar_t* copy_path, const wchar_t* folder, const UninstallOptions& options,
                          wchar_t* out, size_t capacity) {
  const wchar_t* const parts[] = {
      L"\"", copy_path, L"\" --payload",
      options.silent ? L" --silent" : L"",
      options.delete_user_data ? L" --delete-user-data" : L"",
      options.standard_exit_codes ? L" --standard-exit-codes" : L"",
  };
  if (CopyBounded(out, capacity, L"") != kBoundedOk || AppendAll(out, capacity, parts, CountOf(parts)) != kBoundedOk) {
    return FALSE;
  }
  if (folder != NULL && folder[0] != L'\0') {
    wchar_t hex[4 * kPathCapacity];
    if (!EncodeFolder(folder, hex, CountOf(hex)) || AppendBounded(out, capacity, L" ") != kBoundedOk ||
        AppendBounded(out, capacity, kFolderOption) != kBoundedOk || AppendBounded(out, capacity, hex) != kBoundedOk) {
      return FALSE;
    }
  }
  if (options.first_stage.process != NULL) {
    wchar_t handles[64];
    if (!EncodeFirstStage(options.first_stage, handles, CountOf(handles)) ||
        AppendBounded(out, capacity, L" ") != kBoundedOk || AppendBounded(out, capacity, kFirstStageOption) != kBoundedOk ||
        AppendBounded(out, capacity, handles) != kBoundedOk) {
      return FALSE;
    }
  }
  // Quoted as a whole: the log's path may hold blanks, never a quote.
  return options.log == NULL || AppendQuoted(out, capacity, L"--log=", options.log);
}

namespace {

// The first stage's work: the copy made and started, and, when silent, its
// end awaited.
RunOutcome Relaunch(const UninstallOptions& options) {
  PathBuffer temp_folder, own_path, own_folder, private_folder, copy_path;
  ZeroMemory(temp_folder, sizeof(temp_folder));
  ZeroMemory(own_path, sizeof(own_path));

  // A result of the buffer's size or more is the length it would need: the path did not fit.
  DWORD length = GetTempPathW(kPathCapacity, temp_folder);
  if (length == 0 || length >= kPathCapacity) return Fail(kMessageNoTempFolder, length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  // While it waits, the silent first stage must hold nothing in the installed folder.
  if (options.silent) SetCurrentDirectoryW(temp_folder);
  length = GetModuleFileNameW(NULL, own_path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return Fail(kMessageNoOwnPath, length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
  const wchar_t* own_name = NULL;
  if (!SplitFolderPath(own_path, own_folder, &own_name)) own_folder[0] = L'\0';

  RemoveStalePrivateFolders();
  DWORD status = CreatePrivateTempFolder(private_folder);
  if (status != ERROR_SUCCESS) return Fail(kMessageCopyFailed, status);
  if (!JoinPath(copy_path, kPathCapacity, private_folder, kUninstallerFile)) {
    return Fail(kMessageCopyFailed, ERROR_FILENAME_EXCED_RANGE);
  }
  // The folder is new and this user's alone: nothing stands at the copy's place.
  status = CopyFileW(own_path, copy_path, TRUE) ? ERROR_SUCCESS : GetLastError();
  LogStep2("copy of the uninstaller", own_path, copy_path, status);
  if (status != ERROR_SUCCESS) return Fail(kMessageCopyFailed, status);

  // A silent first stage waits, and can be released early through handles
  // that the copy inherits.
  UninstallOptions passed = options;
  ZeroMemory(&passed.first_stage, sizeof(passed.first_stage));
  if (options.silent) CreateRemovalSignal(&passed.first_stage);
  wchar_t command[kCommandCapacity];
  RunOutcome outcome;
  // Never start a cut command line, and never show one as the message.
  if (BuildRelaunchCommand(copy_path, own_folder, passed, command, kCommandCapacity)) {
    outcome = Start(options, command, temp_folder, private_folder, &passed.first_stage);
  } else {
    DeleteProblem problem;
    LogStep("private folder deleted", private_folder, DeleteTreeSafely(private_folder, &problem));
    outcome = Fail(kMessageCommandTooLong, ERROR_FILENAME_EXCED_RANGE);
  }
  CloseFirstStageHandles(&passed.first_stage);
  return outcome;
}

}  // namespace

RunOutcome RelaunchFromTemp(const UninstallOptions& options) {
  RunOutcome outcome = Relaunch(options);
  ShowOutcome(outcome);
  return outcome;
}
