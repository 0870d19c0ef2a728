#include "private_temp.h"

#include "folder_security.h"
#include "fresh_name.h"
#include "handles.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "tree_walk.h"

namespace {

const wchar_t kStemName[] = KESTRELON_PRODUCT L"-uninstall";
const DWORD kPrivateRights = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_READ_ATTRIBUTES;

BOOL TempFolder(PathBuffer out) {
  ZeroMemory(out, sizeof(PathBuffer));
  DWORD length = GetTempPathW(kPathCapacity, out);
  if (length == 0 || length >= kPathCapacity) return FALSE;
  out[TrimmedLength(out)] = L'\0';
  return TRUE;
}

// Nothing but the uninstaller's copy.
DWORD OnlyTheCopy(const WalkEntry& entry, void*) {
  if (entry.event == kWalkFile && entry.depth == 1 && lstrcmpiW(entry.name, kUninstallerFile) == 0) {
    return ERROR_SUCCESS;
  }
  return ERROR_DIRECTORY;
}

DWORD RemoveIfStale(const wchar_t* folder, DWORD attributes, void*) {
  const wchar_t* name = FindLast(const_cast<wchar_t*>(folder), L'\\') + 1;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !IsPrivateTempName(name)) {
    return ERROR_SUCCESS;
  }
  HANDLE held = NULL;
  DWORD trust = ERROR_INVALID_OWNER;
  BOOL ours = OpenFolderChecked(folder, READ_CONTROL, &held) == ERROR_SUCCESS &&
              ((trust = CheckTrustedOwner(held, folder, kAudiencePrivate)) == ERROR_SUCCESS ||
               trust == ERROR_NOT_SUPPORTED) &&
              WalkHeldTree(held, folder, 0, OnlyTheCopy, NULL) == ERROR_SUCCESS;
  CloseHandleAndReset(&held);
  if (!ours) return ERROR_SUCCESS;
  DeleteProblem problem;
  // A running copy's file refuses the delete: its folder stays for a later run.
  LogStep(L"old private folder deleted", folder, DeleteTreeSafely(folder, &problem));
  return ERROR_SUCCESS;
}

}  // namespace

BOOL IsPrivateTempName(const wchar_t* name) { return InFamily(name, kStemName, kPrivateDigits, FALSE); }

DWORD CreatePrivateTempFolder(PathBuffer out) {
  PathBuffer temp;
  if (!TempFolder(temp)) return ERROR_PATH_NOT_FOUND;
  return CreatePrivateFolderIn(temp, out);
}

DWORD CreatePrivateFolderIn(const wchar_t* temp, PathBuffer out) {
  PathBuffer stem;
  if (!JoinPath(stem, kPathCapacity, temp, kStemName)) return ERROR_FILENAME_EXCED_RANGE;
  DWORD status = CreateFamilyFolder(stem, FALSE, kPrivateDigits, kAudiencePrivate, kPrivateRights, out, NULL);
  LogStep(L"private folder made", out, status);
  return status;
}

void RemoveStalePrivateFolders() {
  PathBuffer temp;
  if (TempFolder(temp)) ForEachNamed(temp, kStemName, RemoveIfStale, NULL);
}

BOOL LeavePrivateFolderToRestart() {
  PathBuffer image, folder;
  const wchar_t* name = NULL;
  DWORD length = GetModuleFileNameW(NULL, image, kPathCapacity);
  if (length == 0 || length >= kPathCapacity || !SplitFolderPath(image, folder, &name)) return FALSE;
  const wchar_t* folder_name = FindLast(folder, L'\\');
  if (folder_name == NULL || !IsPrivateTempName(folder_name + 1)) return FALSE;
  // The file first: the folder goes only once it is empty.
  BOOL asked = MoveFileExW(image, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) &&
               MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  LogStep(L"private folder left to the next restart", folder, asked ? ERROR_SUCCESS : GetLastError());
  return asked;
}
