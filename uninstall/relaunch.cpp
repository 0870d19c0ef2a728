#include "relaunch.h"

#include "bounded_string.h"
#include "exit_codes.h"
#include "first_stage.h"
#include "handles.h"
#include "message_box.h"
#include "product_names.h"
#include "run_log.h"

namespace {
const wchar_t kCaption[] = L"Uninstaller";
const wchar_t kNoTempFolder[] = L"Failed to get the temporary folder path";
const wchar_t kNoOwnPath[] = L"Failed to get the current executable path";
const wchar_t kCopyFailed[] = L"Failed to copy the executable to the temporary folder";
// The copy's path, its switches and a log path of up to 259 characters.
const size_t kCommandCapacity = 2 * kPathCapacity + 64;

int Fail(const UninstallOptions& options, const wchar_t* text) {
  ShowMessage(NULL, text, kCaption, MB_ICONERROR);
  return options.silent ? kRemovalFailed : kRelaunchFailed;
}

// The silent first stage waits for the removal: for the copy's end, or for
// its signal that it needs this process gone to delete this program's file.
int WaitForRemoval(HANDLE copy, HANDLE done) {
  HANDLE handles[2] = {copy, done};
  DWORD count = done != NULL ? 2 : 1;
  DWORD waited = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  if (waited == WAIT_OBJECT_0 + 1) return kRemovalDone;
  DWORD exit_code = (DWORD)kRemovalFailed;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(copy, &exit_code)) exit_code = (DWORD)kRemovalFailed;
  return (int)exit_code;
}

int Start(const UninstallOptions& options, wchar_t* command, const wchar_t* temp_folder) {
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
  if (started && options.silent) exit_code = WaitForRemoval(process.hProcess, done);
  CloseHandleAndReset(&process.hProcess);
  CloseHandleAndReset(&process.hThread);
  CloseHandleAndReset(&done);
  return exit_code;
}
}  // namespace

BOOL BuildRelaunchCommand(const wchar_t* copy_path, const UninstallOptions& options, wchar_t* out, size_t capacity) {
  const wchar_t* log = RunLogPath();
  const wchar_t* const parts[] = {
      L"\"", copy_path, L"\" --payload",
      options.silent ? L" --silent" : L"",
      options.delete_user_data ? L" --delete-user-data" : L"",
      // Quoted as a whole: the log's path may hold blanks, never a quote.
      log != NULL ? L" \"--log=" : L"", log != NULL ? log : L"", log != NULL ? L"\"" : L"",
  };
  return CopyBounded(out, capacity, L"") == kBoundedOk && AppendAll(out, capacity, parts, CountOf(parts)) == kBoundedOk;
}

int RelaunchFromTemp(const UninstallOptions& options) {
  PathBuffer temp_folder, own_path, copy_path;
  ZeroMemory(temp_folder, sizeof(temp_folder));
  ZeroMemory(own_path, sizeof(own_path));
  ZeroMemory(copy_path, sizeof(copy_path));

  // A result of the buffer's size or more is the length it would need: the path did not fit.
  DWORD length = GetTempPathW(kPathCapacity, temp_folder);
  if (length == 0 || length >= kPathCapacity) return Fail(options, kNoTempFolder);
  // While it waits, the silent first stage must hold nothing in the installed folder.
  if (options.silent) SetCurrentDirectoryW(temp_folder);
  length = GetModuleFileNameW(NULL, own_path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return Fail(options, kNoOwnPath);

  const wchar_t* const copy_parts[] = {temp_folder, L"\\", kUninstallerFile};
  if (AppendAll(copy_path, kPathCapacity, copy_parts, CountOf(copy_parts)) != kBoundedOk) {
    return Fail(options, kCopyFailed);
  }
  BOOL copied = CopyFileW(own_path, copy_path, FALSE);
  LogStep2(L"copy of the uninstaller", own_path, copy_path, copied ? ERROR_SUCCESS : GetLastError());
  if (!copied) return Fail(options, kCopyFailed);

  wchar_t command[kCommandCapacity];
  if (!BuildRelaunchCommand(copy_path, options, command, kCommandCapacity)) return Fail(options, command);  // never start a cut command line
  return Start(options, command, temp_folder);
}
