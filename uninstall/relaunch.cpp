#include "relaunch.h"

#include <wchar.h>

#include "bounded_string.h"
#include "handles.h"

namespace {
const wchar_t kCaption[] = L"Uninstaller";
const wchar_t kNoTempFolder[] = L"Failed to get the temporary folder path";
const wchar_t kNoOwnPath[] = L"Failed to get the current executable path";
const wchar_t kCopyFailed[] = L"Failed to copy the executable to the temporary folder";

int Fail(const wchar_t* text) {
  MessageBoxW(NULL, text, kCaption, MB_ICONERROR);
  return 1;
}
}  // namespace

BOOL HasPayloadSwitch(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    if (wcsstr(argv[i], L"--payload") != NULL) return TRUE;
  }
  return FALSE;
}

int RelaunchFromTemp() {
  PathBuffer temp_folder, own_path, command;
  ZeroMemory(temp_folder, sizeof(temp_folder));
  ZeroMemory(own_path, sizeof(own_path));
  ZeroMemory(command, sizeof(command));

  // A result of the buffer's size or more is the length it would need: the path did not fit.
  DWORD length = GetTempPathW(kPathCapacity, temp_folder);
  if (length == 0 || length >= kPathCapacity) return Fail(kNoTempFolder);
  length = GetModuleFileNameW(NULL, own_path, kPathCapacity);
  if (length == 0 || length >= kPathCapacity) return Fail(kNoOwnPath);

  PathBuffer copy_path;
  ZeroMemory(copy_path, sizeof(copy_path));
  if (CopyInto(copy_path, temp_folder) != kBoundedOk || AppendInto(copy_path, L"\\uninstall.exe") != kBoundedOk)
    return Fail(kCopyFailed);
  if (!CopyFileW(own_path, copy_path, FALSE)) return Fail(kCopyFailed);

  HRESULT built = CopyInto(command, L"\"");
  if (built == kBoundedOk) built = AppendInto(command, copy_path);
  if (built == kBoundedOk) built = AppendInto(command, L"\" --payload");
  if (built != kBoundedOk) return Fail(command);  // never start a cut command line

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof(process));
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return Fail(command);
  CloseHandleAndReset(&process.hProcess);
  CloseHandleAndReset(&process.hThread);
  return 0;
}
