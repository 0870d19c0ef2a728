#include "path_open.h"

#include "bounded_string.h"
#include "handles.h"
#include "path_shape.h"

namespace {

const DWORD kPassRights = FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

BOOL SameIgnoringCase(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  return a_length == b_length &&
         (a_length == 0 || CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)a_length, b, (int)b_length) ==
                               CSTR_EQUAL);
}

// The length of |text| without one trailing backslash.
size_t WithoutTrailingSlash(const wchar_t* text) {
  size_t length = TextLength(text);
  return length > 0 && text[length - 1] == L'\\' ? length - 1 : length;
}

// Refuses an opened entry that is a reparse point.
DWORD RefuseReparse(HANDLE handle) {
  DWORD attributes = 0, tag = 0;
  DWORD status = QueryAttributeTag(handle, &attributes, &tag);
  if (status == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) status = kLinkRootError;
  return status;
}

// Where the system tells final paths, the entry must be where its name says.
DWORD CheckFinal(HANDLE root, HANDLE entry, const wchar_t* rest) {
  if (!FinalPathsAvailable()) return ERROR_SUCCESS;
  wchar_t root_final[kFinalPathCapacity], entry_final[kFinalPathCapacity];
  if (!FinalPathOf(root, root_final, kFinalPathCapacity) || !FinalPathOf(entry, entry_final, kFinalPathCapacity) ||
      !FinalPathMatches(entry_final, root_final, rest)) {
    return kLinkRootError;
  }
  return ERROR_SUCCESS;
}

// How the last part of a path is to be opened.
struct OpenWanted {
  DWORD access;
  DWORD share;
  NtOpenKind kind;
};

// Opens the parts of the relative path |rest| one by one through its parent,
// each folder on the way for passing alone, the last as |wanted|.
DWORD OpenBelowRoot(const RelativeName& rest, const OpenWanted& wanted, HANDLE* out) {
  HANDLE current = rest.parent;
  DWORD status = ERROR_SUCCESS;
  size_t start = 0;
  while (status == ERROR_SUCCESS && start < rest.length) {
    size_t end = start;
    while (end < rest.length && rest.name[end] != L'\\') ++end;
    BOOL last = end >= rest.length;
    HANDLE next = NULL;
    status = OpenRelative({current, rest.name + start, end - start},
                          last ? wanted.access | FILE_READ_ATTRIBUTES : kPassRights, last ? wanted.share : kShareAll,
                          last ? wanted.kind : kOpenFolder, &next);
    if (status == ERROR_SUCCESS) status = RefuseReparse(next);
    if (current != rest.parent) CloseHandleAndReset(&current);
    if (status != ERROR_SUCCESS) CloseHandleAndReset(&next);
    current = next;
    start = end + 1;
  }
  *out = status == ERROR_SUCCESS ? current : NULL;
  return status;
}

}  // namespace

size_t RootLength(const wchar_t* path) {
  if (IsUncPath(path)) {
    // "\\server\share\": past the server's and the share's names.
    size_t at = 2, parts = 0;
    for (; path[at] != L'\0'; ++at) {
      if (path[at] == L'\\' && ++parts == 2) return at + 1;
    }
    return parts == 1 ? at : 0;
  }
  return path[0] != L'\0' && path[1] == L':' && path[2] == L'\\' ? 3 : 0;
}

BOOL FinalPathMatches(const wchar_t* opened, const wchar_t* root_final, const wchar_t* rest) {
  size_t root_length = WithoutTrailingSlash(root_final);
  size_t rest_length = WithoutTrailingSlash(rest);
  size_t opened_length = WithoutTrailingSlash(opened);
  if (rest_length == 0) return SameIgnoringCase(opened, opened_length, root_final, root_length);
  return opened_length == root_length + 1 + rest_length && opened[root_length] == L'\\' &&
         SameIgnoringCase(opened, root_length, root_final, root_length) &&
         SameIgnoringCase(opened + root_length + 1, rest_length, rest, rest_length);
}

BOOL OpenedChildIsNamed(HANDLE parent, HANDLE child, const wchar_t* name, size_t name_length) {
  if (!FinalPathsAvailable()) return TRUE;
  wchar_t parent_final[kFinalPathCapacity], child_final[kFinalPathCapacity];
  PathBuffer rest;
  if (name_length >= kPathCapacity) return FALSE;
  CopyMemory(rest, name, name_length * sizeof(wchar_t));
  rest[name_length] = L'\0';
  return FinalPathOf(parent, parent_final, kFinalPathCapacity) && FinalPathOf(child, child_final, kFinalPathCapacity) &&
         FinalPathMatches(child_final, parent_final, rest);
}

DWORD OpenPathChecked(const wchar_t* path, DWORD access, DWORD share, NtOpenKind kind, HANDLE* out) {
  *out = NULL;
  // A short (8.3) name would not match the final path, which has long ones.
  PathBuffer full, root_path;
  DWORD long_length = GetLongPathNameW(path, full, kPathCapacity);
  if ((long_length == 0 || long_length >= kPathCapacity) && CopyInto(full, path) != kBoundedOk) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  // The root keeps its backslash ("C:\"); the rest loses a trailing one.
  size_t root_length = RootLength(full);
  if (root_length == 0 || root_length >= kPathCapacity - 1) return ERROR_INVALID_NAME;
  size_t length = TrimmedLength(full);
  if (length < root_length) length = root_length;
  full[length] = L'\0';
  CopyMemory(root_path, full, root_length * sizeof(wchar_t));
  root_path[root_length] = L'\0';
  if (root_path[root_length - 1] != L'\\' && AppendInto(root_path, L"\\") != kBoundedOk) return ERROR_INVALID_NAME;
  // The volume's root is no one's link: it is where the path is.
  BOOL root_only = root_length >= length;
  HANDLE root = CreateFileW(root_path, root_only ? access | kListRights : kPassRights, root_only ? share : kShareAll,
                            NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  // A root that is not there is a volume that is not: never "nothing there".
  if (root == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : GetLastError();
  if (root_only) {
    *out = root;
    return ERROR_SUCCESS;
  }
  OwnedHandle held_root(root), entry;
  OpenWanted wanted = {access, share, kind};
  DWORD status = OpenBelowRoot({root, full + root_length, length - root_length}, wanted, entry.out());
  if (status == ERROR_SUCCESS) status = CheckFinal(root, entry.get(), full + root_length);
  *out = status == ERROR_SUCCESS ? entry.release() : NULL;
  return status;
}

DWORD OpenFolderChecked(const wchar_t* path, DWORD access, HANDLE* out) {
  return OpenPathChecked(path, kListRights | access, kShareAll, kOpenFolder, out);
}
