#include "private_temp.h"

#include "folder_security.h"
#include "handles.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

const wchar_t kPrefix[] = KESTRELON_PRODUCT L"-uninstall-";
const size_t kDigits = 16;
const int kAttempts = 4;

BOOL TempFolder(PathBuffer out) {
  ZeroMemory(out, sizeof(PathBuffer));
  DWORD length = GetTempPathW(kPathCapacity, out);
  if (length == 0 || length >= kPathCapacity) return FALSE;
  out[TextLength(out) - (out[length - 1] == L'\\' ? 1 : 0)] = L'\0';
  return TRUE;
}

// Nothing but the uninstaller's copy.
DWORD OnlyTheCopy(const WalkEntry& entry, void*) {
  if (entry.event == kWalkFile && entry.depth == 1 && lstrcmpiW(entry.name, kUninstallerFile) == 0) {
    return ERROR_SUCCESS;
  }
  return ERROR_DIRECTORY;
}

}  // namespace

BOOL IsPrivateTempName(const wchar_t* name) {
  if (!StartsWith(name, kPrefix)) return FALSE;
  const wchar_t* rest = name + TextLength(kPrefix);
  size_t digits = 0;
  for (; *rest != L'\0'; ++rest, ++digits) {
    BOOL hex = (*rest >= L'0' && *rest <= L'9') || (*rest >= L'a' && *rest <= L'f');
    if (!hex) return FALSE;
  }
  return digits == kDigits;
}

DWORD CreatePrivateTempFolder(PathBuffer out) {
  PathBuffer temp;
  if (!TempFolder(temp)) return ERROR_PATH_NOT_FOUND;
  return CreatePrivateFolderIn(temp, RandomSuffix, out);
}

DWORD CreatePrivateFolderIn(const wchar_t* temp, SuffixSource suffix, PathBuffer out) {
  DWORD status = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kAttempts && status == ERROR_ALREADY_EXISTS; ++attempt) {
    wchar_t first[9], second[9];
    suffix(first);
    suffix(second);
    const wchar_t* const parts[] = {temp, L"\\", kPrefix, first, second};
    if (CopyBounded(out, kPathCapacity, L"") != kBoundedOk ||
        AppendAll(out, kPathCapacity, parts, CountOf(parts)) != kBoundedOk) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    status = CreateProtectedFolder(out, kAudiencePrivate);
  }
  LogStep(L"private folder made", out, status);
  return status;
}

void RemoveStalePrivateFolders() {
  PathBuffer temp, pattern;
  if (!TempFolder(temp) || !JoinPath(pattern, kPathCapacity, temp, kPrefix) || AppendInto(pattern, L"*") != kBoundedOk) {
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsPrivateTempName(found.cFileName)) {
      continue;
    }
    PathBuffer folder;
    if (!JoinPath(folder, kPathCapacity, temp, found.cFileName)) continue;
    HANDLE held = NULL;
    BOOL ours = OpenFolderChecked(folder, READ_CONTROL, &held) == ERROR_SUCCESS &&
                CheckTrustedOwner(held, folder) == ERROR_SUCCESS &&
                WalkHeldTree(held, folder, 0, OnlyTheCopy, NULL) == ERROR_SUCCESS;
    CloseHandleAndReset(&held);
    if (!ours) continue;
    DeleteProblem problem;
    // A running copy's file refuses the delete: its folder stays for a later run.
    DWORD status = DeleteTreeSafely(folder, &problem);
    LogStep(L"old private folder deleted", folder, status);
  } while (FindNextFileW(find, &found));
  FindCloseAndReset(&find);
}
