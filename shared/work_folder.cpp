#include "work_folder.h"

#include <shlobj.h>

#include "handles.h"
#include "product_names.h"
#include "shell_ops.h"
#include "tree_walk.h"

namespace {

// The marker's text, also a note to whoever finds the folder.
const char kMarkerText[] =
    "This folder belongs to Kestrelon setup and uninstaller while they work on the installation beside it.\r\n"
    "They remove it when they finish, or on their next run if they were stopped.\r\n";
const DWORD kMarkerBytes = sizeof(kMarkerText) - 1;

DWORD WriteMarker(const wchar_t* work) {
  PathBuffer marker;
  if (!WorkFolderEntry(work, kWorkMarkerFile, marker)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  DWORD status = WriteFile(file, kMarkerText, kMarkerBytes, &written, NULL) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS && written != kMarkerBytes) status = ERROR_WRITE_FAULT;
  CloseHandleAndReset(&file);
  return status;
}

BOOL MarkerHoldsText(const wchar_t* work) {
  PathBuffer marker;
  if (!WorkFolderEntry(work, kWorkMarkerFile, marker)) return FALSE;
  HANDLE file = CreateFileW(marker, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  char text[sizeof(kMarkerText) + 1];
  DWORD read = 0;
  BOOL same = ReadFile(file, text, sizeof(text), &read, NULL) && read == kMarkerBytes;
  for (DWORD i = 0; same && i < kMarkerBytes; ++i) same = text[i] == kMarkerText[i];
  CloseHandleAndReset(&file);
  return same;
}

BOOL IsWorkEntryName(const wchar_t* name) {
  return lstrcmpiW(name, kWorkMarkerFile) == 0 || lstrcmpiW(name, kWorkNewFolder) == 0 ||
         lstrcmpiW(name, kWorkOldFolder) == 0;
}

DWORD OnlyWorkEntries(const WalkEntry& entry, void*) {
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  if (!IsWorkEntryName(entry.relative)) return ERROR_DIRECTORY;
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

}  // namespace

BOOL MakeWorkFolderPath(const wchar_t* target, PathBuffer out) {
  ZeroMemory(out, sizeof(PathBuffer));
  if (CopyBounded(out, kPathCapacity, target) != kBoundedOk) return FALSE;
  size_t length = TextLength(out);
  if (length > 0 && out[length - 1] == L'\\') out[length - 1] = L'\0';
  if (AppendBounded(out, kPathCapacity, kWorkFolderSuffix) == kBoundedOk) return TRUE;
  out[0] = L'\0';
  return FALSE;
}

BOOL WorkFolderEntry(const wchar_t* work, const wchar_t* name, PathBuffer out) {
  return JoinPath(out, kPathCapacity, work, name);
}

DWORD CreateWorkFolder(const wchar_t* work) {
  if (GetFileAttributesW(work) != INVALID_FILE_ATTRIBUTES) return ERROR_ALREADY_EXISTS;
  int created = SHCreateDirectoryExW(NULL, work, NULL);
  if (created != ERROR_SUCCESS) return created == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : (DWORD)created;
  DWORD status = WriteMarker(work);
  if (status != ERROR_SUCCESS) {
    PathBuffer marker;
    if (WorkFolderEntry(work, kWorkMarkerFile, marker)) DeleteFileW(marker);
    RemoveDirectoryW(work);
  }
  return status;
}

BOOL IsOwnWorkFolder(const wchar_t* work) {
  DWORD attributes = GetFileAttributesW(work);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return FALSE;
  }
  return MarkerHoldsText(work) && WalkTree(work, 0, OnlyWorkEntries, NULL) == ERROR_SUCCESS;
}
