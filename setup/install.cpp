#include "install.h"

#include "bounded_string.h"
#include "emoji_font.h"
#include "handles.h"
#include "install_scope.h"
#include "path_guard.h"
#include "prior_registration.h"
#include "progress.h"
#include "registration.h"
#include "shell_ops.h"
#include "shortcuts.h"

namespace {

const wchar_t kSetupCaption[] = L"Kestrelon Setup";
const wchar_t kErrorCaption[] = L"Error";
const wchar_t kErrorPrefix[] = L"Error. Win32 error code is ";
const wchar_t kClearingFailed[] =
    L"Clearing of target directory failed. Kestrelon is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";
const wchar_t kPayloadName[] = L"\\Kestrelon";
const wchar_t kProgramFile[] = L"quarlix.exe";
const DWORD kFirstNt6Major = 6;
const DWORD kFirstRegistrationBuild = 9200;

int FailWithPlatformError(HWND owner) {
  wchar_t* text = FormatWin32Error();
  MessageBoxW(owner, text, kErrorCaption, MB_ICONERROR);
  HeapFree(GetProcessHeap(), 0, text);
  ReportProgress(0);
  return 0;
}

int FailWithClearing(HWND owner) {
  MessageBoxW(owner, kClearingFailed, kSetupCaption, MB_OK);
  ReportProgress(0);
  return 0;
}

int FailWithRefusal(HWND owner, const wchar_t* path, PathVerdict verdict) {
  wchar_t text[1024];
  FormatRefusal(text, 1024, L"Kestrelon cannot be installed into ", path, verdict,
                L"\nNothing has been changed. Please choose another folder.");
  MessageBoxW(owner, text, kSetupCaption, MB_ICONERROR);
  ReportProgress(0);
  return 0;
}

// The payload folder of the current directory, which must hold quarlix.exe.
// FALSE with the thread's last error telling why.
BOOL LocatePayload(PathBuffer payload_folder) {
  ZeroMemory(payload_folder, sizeof(PathBuffer));
  DWORD length = GetCurrentDirectoryW(kPathCapacity, payload_folder);
  if (length == 0) return FALSE;
  if (length >= kPathCapacity || AppendBounded(payload_folder, kPathCapacity, kPayloadName) != kBoundedOk) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  wchar_t probe[2 * kPathCapacity];
  JoinPath(probe, 2 * kPathCapacity, payload_folder, kProgramFile);
  return GetFileAttributesW(probe) != INVALID_FILE_ATTRIBUTES;
}

// TRUE when every file and folder of |payload| now stands in |target|, each
// file with its size: a shell copy can skip what it cannot read and still
// report success. FALSE with the last error of the probe that failed.
BOOL TargetHoldsPayload(const wchar_t* target, const wchar_t* payload) {
  wchar_t pattern[kPathCapacity + 2];
  if (!JoinPath(pattern, kPathCapacity + 2, payload, L"*")) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return FALSE;
  BOOL complete = TRUE;
  do {
    const wchar_t* name = entry.cFileName;
    if (IsDotEntry(name)) continue;
    PathBuffer copied, source;
    WIN32_FILE_ATTRIBUTE_DATA found;
    if (!JoinPath(copied, kPathCapacity, target, name) || !JoinPath(source, kPathCapacity, payload, name)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      complete = FALSE;
    } else if (!GetFileAttributesExW(copied, GetFileExInfoStandard, &found)) {
      complete = FALSE;
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      complete = TargetHoldsPayload(copied, source);
    } else if (found.nFileSizeHigh != entry.nFileSizeHigh || found.nFileSizeLow != entry.nFileSizeLow) {
      SetLastError(ERROR_FILE_INVALID);
      complete = FALSE;
    }
  } while (complete && FindNextFileW(find, &entry));
  DWORD error = GetLastError();
  FindCloseAndReset(&find);
  SetLastError(error);
  return complete;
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
  if (text == NULL) ExitProcess(0);
  CopyBounded(text, capacity, kErrorPrefix);
  size_t length = BoundedLength(text, capacity);
  FormatUnsigned(text + length, capacity - length, error);
  return text;
}

int RunInstallation(HWND owner, const wchar_t* path, int install_emoji, int shortcuts,
                    int no_registry_writes, int ungoogled, int classic_theme) {
  ReportProgress(10);
  HKEY scope_root = InstallScope != 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  OSVERSIONINFOW version;
  ZeroMemory(&version, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(&version);
  HKEY registration_root = ChooseRegistrationRoot(scope_root, version.dwBuildNumber);

  // Nothing is deleted before the payload is known to be here and the target
  // is known to be ours to empty.
  PathBuffer payload_folder;
  if (!LocatePayload(payload_folder)) return FailWithPlatformError(owner);
  PathVerdict verdict = CheckInstallTarget(path, payload_folder);
  if (verdict != kPathAccepted) return FailWithRefusal(owner, path, verdict);

  ShellList target_list;
  MakeShellList(target_list, path);  // the guard took paths of at most 259 characters only
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    if (ShellDeleteTree(target_list).code != 0) return FailWithClearing(owner);
    SetLastError(ERROR_SUCCESS);
    RemoveDirectoryW(path);
    if (GetLastError() == ERROR_DIR_NOT_EMPTY) return FailWithClearing(owner);
  }

  ShellList source_list;
  if (!MakePayloadSource(source_list, payload_folder, LOBYTE(LOWORD(GetVersion())))) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FailWithPlatformError(owner);
  }
  ShellResult copy = ShellCopyTree(source_list, target_list);
  if (copy.code != 0) {
    SetLastError(copy.last_error);
    return FailWithPlatformError(owner);
  }
  // A shell copy can report success and still have left things out.
  if (copy.aborted) {
    SetLastError(ERROR_CANCELLED);
    return FailWithPlatformError(owner);
  }
  if (!TargetHoldsPayload(path, payload_folder)) return FailWithPlatformError(owner);
  ReportProgress(50);

  if (!no_registry_writes) {
    RemovePriorRegistration(kSetupCleanup);
    WriteRegistration(path, registration_root, scope_root);
  }
  ReportProgress(70);
  if (install_emoji) InstallEmojiFont();
  ReportProgress(85);
  if (shortcuts) CreateShortcuts(path, ungoogled, classic_theme);
  ReportProgress(100);
  return 1;
}
