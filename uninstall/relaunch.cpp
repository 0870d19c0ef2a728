#include "relaunch.h"

#include "standard_exit.h"

#include "bounded_string.h"
#include "exit_codes.h"
#include "first_stage.h"
#include "handles.h"
#include "message_box.h"
#include "path_shape.h"
#include "private_temp.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"

namespace {
const wchar_t kCaption[] = L"Uninstaller";
const wchar_t kNoTempFolder[] = L"Failed to get the temporary folder path";
const wchar_t kNoOwnPath[] = L"Failed to get the current executable path";
const wchar_t kCopyFailed[] = L"Failed to copy the executable to the temporary folder";
// The copy's path, its switches, the installation's folder in hexadecimal
// (four digits a character) and a log path of up to 259 characters.
const size_t kCommandCapacity = 2048;

int Fail(const UninstallOptions& options, const wchar_t* text) {
  RecordExit(kExitRelaunch);
  ShowMessage(NULL, text, kCaption, MB_ICONERROR);
  return options.silent ? kRemovalFailed : kRelaunchFailed;
}

// The silent first stage waits for the removal: for the copy's end, or for
// its signal that it needs this process gone to delete this program's file
// (|*copy_ended| FALSE then).
int WaitForRemoval(HANDLE copy, HANDLE done, BOOL* copy_ended) {
  HANDLE handles[2] = {copy, done};
  DWORD count = done != NULL ? 2 : 1;
  DWORD waited = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  *copy_ended = waited == WAIT_OBJECT_0;
  if (waited == WAIT_OBJECT_0 + 1) {
    RecordExit(kExitSuccess);
    return kRemovalDone;
  }
  DWORD exit_code = (DWORD)kRemovalFailed;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(copy, &exit_code)) {
    RecordExit(kExitOther);
    return kRemovalFailed;
  }
  // The copy was started with this process's switches: its code is of the
  // same table.
  RecordExit((int)exit_code);
  return (int)exit_code;
}

int Start(const UninstallOptions& options, wchar_t* command, const wchar_t* temp_folder, const wchar_t* private_folder) {
  HANDLE done = options.silent ? CreateRemovalDoneEvent() : NULL;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  // The temporary folder as the copy's current directory: a process's current
  // directory cannot be removed, and the installed folder is to be removed.
  BOOL started = CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, temp_folder, &startup, &process);
  LogStep(L"relaunch", command, started ? ERROR_SUCCESS : GetLastError());
  int exit_code = started ? kRelaunchStarted : Fail(options, command);
  if (started && options.silent) {
    BOOL copy_ended = FALSE;
    exit_code = WaitForRemoval(process.hProcess, done, &copy_ended);
    // A copy that has ended leaves its folder to this process; one that
    // waits for this process to end leaves it to the next run.
    if (copy_ended) {
      DeleteProblem problem;
      LogStep(L"private folder deleted", private_folder, DeleteTreeSafely(private_folder, &problem));
    }
  }
  CloseHandleAndReset(&process.hProcess);
  CloseHandleAndReset(&process.hThread);
  CloseHandleAndReset(&done);
  return exit_code;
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
  // Quoted as a whole: the log's path may hold blanks, never a quote.
  return options.log == NULL || AppendQuoted(out, capacity, L"--log=", options.log);
}

int RelaunchFromTemp(const UninstallOptions& options) {
  PathBuffer temp_folder, own_path, own_folder, private_folder, copy_path;
  ZeroMemory(temp_folder, sizeof(temp_folder));
  ZeroMemory(own_path, sizeof(own_path));

  // A result of the buffer's size or more is the length it would need: the path did not fit.
  DWORD length = GetTempPathW(kPathCapacity, temp_folder);
  if (length == 0 || length >= kPathCapacity) return Fail(options, kNoTempFolder);
  // While it waits, the silent first stage must hold nothing in the installed folder.
  if (options.silent) SetCurrentDirectoryW(temp_folder);
  length = GetModuleFileNameW(NULL, own_path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return Fail(options, kNoOwnPath);
  const wchar_t* own_name = NULL;
  if (!SplitFolderPath(own_path, own_folder, &own_name)) own_folder[0] = L'\0';

  RemoveStalePrivateFolders();
  if (CreatePrivateTempFolder(private_folder) != ERROR_SUCCESS) return Fail(options, kCopyFailed);
  if (!JoinPath(copy_path, kPathCapacity, private_folder, kUninstallerFile)) return Fail(options, kCopyFailed);
  // The folder is new and this user's alone: nothing stands at the copy's place.
  BOOL copied = CopyFileW(own_path, copy_path, TRUE);
  LogStep2(L"copy of the uninstaller", own_path, copy_path, copied ? ERROR_SUCCESS : GetLastError());
  if (!copied) return Fail(options, kCopyFailed);

  wchar_t command[kCommandCapacity];
  // Never start a cut command line.
  if (!BuildRelaunchCommand(copy_path, own_folder, options, command, kCommandCapacity)) return Fail(options, command);
  return Start(options, command, temp_folder, private_folder);
}
