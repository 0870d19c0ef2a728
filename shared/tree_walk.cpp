#include "tree_walk.h"

#include "handles.h"

namespace {

// Final paths carry a "\\?\" or "\\?\UNC\" prefix and may be longer than the
// path that was opened.
const DWORD kResolvedCapacity = 2 * kPathCapacity;

typedef DWORD(WINAPI* GetFinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);

// GetFinalPathNameByHandleW is there from Vista on; XP starts without it.
GetFinalPathFn FinalPathFunction() {
  static GetFinalPathFn function = NULL;
  static BOOL looked = FALSE;
  if (!looked) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel != NULL) {
      function = reinterpret_cast<GetFinalPathFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
    }
    looked = TRUE;
  }
  return function;
}

struct Walk {
  wchar_t path[kPathCapacity + 2];  // the current path, with room for "\*"
  size_t root_length;
  wchar_t root_resolved[kResolvedCapacity];
  BOOL resolve;  // compare each folder's real location with the root's
  WalkVisitor visitor;
  void* context;
};

BOOL IsLinkFolder(Walk* walk, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TRUE;
  if (!walk->resolve || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  wchar_t resolved[kResolvedCapacity];
  return ResolvePath(walk->path, resolved, kResolvedCapacity) && LiesOutside(resolved, walk->root_resolved);
}

DWORD WalkFolder(Walk* walk, size_t length);

// Reports the entry now in walk->path and walks into it when it is a folder.
DWORD VisitEntry(Walk* walk, size_t length, const WIN32_FIND_DATAW& found) {
  WalkEntry entry;
  entry.path = walk->path;
  entry.relative = walk->path + walk->root_length + 1;
  entry.relative_length = length - walk->root_length - 1;
  entry.attributes = found.dwFileAttributes;
  entry.size = ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
  BOOL folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (IsLinkFolder(walk, found.dwFileAttributes)) {
    entry.event = kWalkLink;
    DWORD status = walk->visitor(entry, walk->context);
    return status == kWalkSkipContents ? ERROR_SUCCESS : status;
  }
  entry.event = folder ? kWalkFolder : kWalkFile;
  DWORD status = walk->visitor(entry, walk->context);
  if (!folder) return status == kWalkSkipContents ? ERROR_SUCCESS : status;
  if (status == ERROR_SUCCESS) status = WalkFolder(walk, length);
  if (status != ERROR_SUCCESS && status != kWalkSkipContents) return status;
  walk->path[length] = L'\0';
  entry.event = kWalkFolderDone;
  return walk->visitor(entry, walk->context);
}

// Lists the folder whose path fills walk->path up to |length|.
DWORD WalkFolder(Walk* walk, size_t length) {
  if (length + 2 > kPathCapacity - 1) return ERROR_FILENAME_EXCED_RANGE;
  walk->path[length] = L'\\';
  walk->path[length + 1] = L'*';
  walk->path[length + 2] = L'\0';
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(walk->path, &found);
  walk->path[length] = L'\0';
  if (find == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD status = ERROR_SUCCESS;
  do {
    if (IsDotEntry(found.cFileName)) continue;
    size_t name_length = BoundedLength(found.cFileName, MAX_PATH);
    if (length + 1 + name_length > kPathCapacity - 1) {
      status = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    walk->path[length] = L'\\';
    if (CopyBounded(walk->path + length + 1, kPathCapacity - length - 1, found.cFileName) != kBoundedOk) {
      status = ERROR_FILENAME_EXCED_RANGE;
    } else {
      status = VisitEntry(walk, length + 1 + name_length, found);
    }
    walk->path[length] = L'\0';
  } while (status == ERROR_SUCCESS && FindNextFileW(find, &found));
  if (status == ERROR_SUCCESS && GetLastError() != ERROR_NO_MORE_FILES) status = GetLastError();
  FindCloseAndReset(&find);
  return status;
}

int CompareIgnoringCase(const wchar_t* a, const wchar_t* b, size_t length) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)length, b, (int)length);
}

DWORD TrackDeepest(const WalkEntry& entry, void* context) {
  size_t* deepest = static_cast<size_t*>(context);
  if (entry.relative_length > *deepest) *deepest = entry.relative_length;
  return ERROR_SUCCESS;
}

DWORD StopAtFirstEntry(const WalkEntry&, void*) { return ERROR_DIR_NOT_EMPTY; }

}  // namespace

BOOL IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

BOOL LiesOutside(const wchar_t* resolved, const wchar_t* root_resolved) {
  size_t root_length = TextLength(root_resolved);
  if (root_length > 0 && root_resolved[root_length - 1] == L'\\') --root_length;
  if (TextLength(resolved) < root_length) return TRUE;
  if (CompareIgnoringCase(resolved, root_resolved, root_length) != CSTR_EQUAL) return TRUE;
  return resolved[root_length] != L'\0' && resolved[root_length] != L'\\';
}

BOOL ResolvePath(const wchar_t* path, wchar_t* out, DWORD capacity) {
  GetFinalPathFn final_path = FinalPathFunction();
  if (final_path == NULL || capacity == 0) return FALSE;
  HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (handle == INVALID_HANDLE_VALUE) return FALSE;
  DWORD length = final_path(handle, out, capacity, 0);
  CloseHandleAndReset(&handle);
  if (length == 0 || length >= capacity) {
    out[0] = L'\0';
    return FALSE;
  }
  return TRUE;
}

DWORD WalkTree(const wchar_t* root, DWORD flags, WalkVisitor visitor, void* context) {
  Walk walk;
  if (CopyInto(walk.path, root) != kBoundedOk) return ERROR_FILENAME_EXCED_RANGE;
  size_t length = TextLength(walk.path);
  if (length > kPathCapacity - 1) return ERROR_FILENAME_EXCED_RANGE;
  if (length > 0 && walk.path[length - 1] == L'\\') walk.path[--length] = L'\0';
  walk.root_length = length;
  walk.resolve = (flags & kWalkFindOutsideFolders) != 0 &&
                 ResolvePath(walk.path, walk.root_resolved, kResolvedCapacity);
  walk.visitor = visitor;
  walk.context = context;
  DWORD status = WalkFolder(&walk, length);
  return status == kWalkStop ? ERROR_SUCCESS : status;
}

DWORD DeepestRelativePath(const wchar_t* folder, size_t* deepest) {
  *deepest = 0;
  return WalkTree(folder, 0, TrackDeepest, deepest);
}

BOOL FolderIsEmpty(const wchar_t* folder) {
  DWORD status = WalkTree(folder, 0, StopAtFirstEntry, NULL);
  if (status == ERROR_SUCCESS) return TRUE;
  SetLastError(status);
  return FALSE;
}
