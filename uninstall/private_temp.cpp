#include "private_temp.h"

#include "folder_security.h"
#include "fresh_name.h"
#include "handles.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "registry_view.h"
#include "run_log.h"
#include "safe_delete.h"
#include "stale_folders.h"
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

// A running copy's file refuses the delete: its folder stays for a later run.
// A deleted folder takes its restart deletions with it.
constexpr StaleSweep kPrivateSweep = {kStemName, 0, OnlyTheCopy, "old private folder deleted", ForgetRestartDeletions};

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";
const wchar_t kSystemSid[] = L"S-1-5-18";

// Drops the entries of the restart list |list| (|count| characters) whose
// source is |folder| or below it, keeping the others in their order; returns
// the characters kept (the list then ends there) and sets |*changed| when any
// went. Pairs of texts, source and target ("" to delete), each with its
// terminator; empty targets make it no proper double-null list, so it is read
// by its size. A source is "\\??\\" and the path.
size_t DropDeletionsOf(wchar_t* list, size_t count, const wchar_t* folder, BOOL* changed) {
  size_t kept = 0;
  for (size_t at = 0; at < count && list[at] != L'\0';) {
    size_t source = at, target = source + TextLength(list + source) + 1;
    size_t end = target < count ? target + TextLength(list + target) + 1 : count;
    const wchar_t* path = list + source;
    if (StartsWith(path, L"\\??\\")) path += 4;
    if (PathTextSameOrBelow(path, folder)) {
      *changed = TRUE;
    } else {
      // Forward, one character at a time: |kept| never passes |source|
      // (and no C runtime's memmove is linked).
      for (size_t i = source; i < end; ++i) list[kept++] = list[i];
    }
    at = end;
  }
  list[kept] = L'\0';
  return kept;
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
  DWORD status = CreateFamilyFolder({stem, kPrivateDigits, kFreshNamesOnly}, kAudiencePrivate, kPrivateRights, out, NULL);
  LogStep("private folder made", out, status);
  return status;
}

void RemoveStalePrivateFolders() {
  PathBuffer temp;
  if (TempFolder(temp)) RemoveStaleFolders(temp, kPrivateSweep);
}

BOOL RestartDeletionIsSafeIn(const wchar_t* temp) {
  wchar_t sid[kSidTextCapacity], who[kSidTextCapacity];
  if (!CurrentUserSidText(sid, CountOf(sid)) || SameText(sid, kSystemSid)) return FALSE;
  OwnedHandle held;
  BOOL safe = OpenFolderChecked(temp, READ_CONTROL, held.out()) == ERROR_SUCCESS && !OthersMayChange(held.get(), who);
  if (!safe) LogStep("no restart deletion: others may create names in", temp, ERROR_ACCESS_DENIED);
  return safe;
}

void ForgetRestartDeletions(const wchar_t* folder) {
  OwnedKey key;
  if (OpenRegistryKey(HKEY_LOCAL_MACHINE, kSessionManager, KEY_QUERY_VALUE | KEY_SET_VALUE, key.out()) !=
      ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0, bytes = 0;
  OwnedText list;
  if (RegQueryValueExW(key.get(), kPendingRenames, NULL, &type, NULL, &bytes) == ERROR_SUCCESS &&
      type == REG_MULTI_SZ && bytes > 0) {
    *list.out() = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes + 2 * sizeof(wchar_t)));
  }
  DWORD read = bytes;
  if (list.get() == NULL || RegQueryValueExW(key.get(), kPendingRenames, NULL, &type,
                                             reinterpret_cast<BYTE*>(list.get()), &read) != ERROR_SUCCESS) {
    return;
  }
  BOOL changed = FALSE;
  size_t kept = DropDeletionsOf(list.get(), read / sizeof(wchar_t), folder, &changed);
  if (!changed) return;
  LONG status = kept == 0 ? RegDeleteValueW(key.get(), kPendingRenames)
                          : RegSetValueExW(key.get(), kPendingRenames, 0, REG_MULTI_SZ,
                                           reinterpret_cast<BYTE*>(list.get()), (DWORD)((kept + 1) * sizeof(wchar_t)));
  LogStep("restart deletions forgotten", folder, (DWORD)status);
}

BOOL LeavePrivateFolderToRestart() {
  PathBuffer image, folder, temp;
  const wchar_t* name = NULL;
  DWORD length = GetModuleFileNameW(NULL, image, kPathCapacity);
  if (length == 0 || length >= kPathCapacity || !SplitFolderPath(image, folder, &name)) return FALSE;
  const wchar_t* folder_name = FindLast(folder, L'\\');
  if (folder_name == NULL || !IsPrivateTempName(folder_name + 1)) return FALSE;
  if (!SplitFolderPath(folder, temp, &name) || !RestartDeletionIsSafeIn(temp)) return FALSE;
  // The file first: the folder goes only once it is empty.
  BOOL asked = MoveFileExW(image, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) &&
               MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
  LogStep("private folder left to the next restart", folder, asked ? ERROR_SUCCESS : GetLastError());
  return asked;
}
