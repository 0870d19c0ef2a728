#include "removal_steps.h"

#include <shlobj.h>

#include "path_shape.h"
#include "prior_registration.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "set_aside.h"
#include "shell_link.h"
#include "shell_ops.h"

namespace {

void DeleteShortcutOf(int csidl, const wchar_t* folder) {
  PathBuffer place, path;
  if (GetSpecialFolder(csidl, place) != S_OK) return;
  if (!JoinPath(path, kPathCapacity, place, kShortcutFile)) return;  // never a cut path
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  // Another installation's shortcut stays.
  if (!ShortcutStartsFrom(path, folder)) {
    LogStep(L"shortcut kept", path, ERROR_SUCCESS);
    return;
  }
  LogStep(L"shortcut deleted", path, DeleteFileW(path) ? ERROR_SUCCESS : GetLastError());
}

}  // namespace

BOOL MakeUserDataPath(PathBuffer out) {
  wchar_t data[kPathCapacity + 2];
  ZeroMemory(data, sizeof(data));
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", data, kPathCapacity + 2);
  BOOL made = length != 0 && length < kPathCapacity && CheckPathShape(data) == kPathAccepted &&
              JoinPath(out, kPathCapacity, data, kUserDataFolder);
  if (!made) out[0] = L'\0';
  return made;
}

void DeleteUserData(const wchar_t* folder) {
  if (folder[0] != L'\0') {
    DeleteProblem problem;
    DWORD status = DeleteTreeSafely(folder, &problem);
    LogStep(L"user data deleted", status == ERROR_SUCCESS ? folder : problem.path, status);
  }
  for (size_t i = 0; i < CountOf(kUserDataKeys); ++i) RegDeleteKeyW(HKEY_CURRENT_USER, kUserDataKeys[i]);
}

void RemoveRecordsAndShortcuts(const wchar_t* folder) {
  RemoveRegistrationOf(folder);
  LogStep(L"registration removed", folder, ERROR_SUCCESS);
  const int places[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS};
  for (size_t i = 0; i < CountOf(places); ++i) DeleteShortcutOf(places[i], folder);
}

DWORD DeleteSetAside(const WorkRecord& record, const InstallList& list, BOOL* folder_gone, DeleteProblem* problem) {
  PathBuffer aside;
  DWORD status = WorkFolderEntry(record.work, kWorkOldFolder, aside) ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE;
  if (status == ERROR_SUCCESS) status = DeleteTreeSafely(aside, problem);
  LogStep(L"set-aside deleted", status == ERROR_SUCCESS ? aside : problem->path, status);
  *folder_gone = GetFileAttributesW(record.target) == INVALID_FILE_ATTRIBUTES;
  if (status == ERROR_SUCCESS && !*folder_gone) *folder_gone = RemoveEmptyListedFolders(record.target, list);
  return status;
}
