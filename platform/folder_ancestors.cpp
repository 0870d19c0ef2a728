// The folders above a protected one: made protected where they are missing,
// and checked for a folder that others may rename or replace.
#include "folder_security.h"

#include <sddl.h>

#include "bounded_string.h"
#include "handles.h"
#include "path_open.h"
#include "path_shape.h"

DWORD CreateMissingFolders(const wchar_t* path, FolderAudience audience) {
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  if (!SplitFolderPath(path, parent, &name)) return ERROR_PATH_NOT_FOUND;
  DWORD status = CreateMissingFolders(parent, audience);
  if (status == ERROR_SUCCESS) status = CreateProtectedFolder(path, audience, 0, NULL);
  return status;
}

void AccountNameOf(PSID sid, wchar_t* out, size_t capacity) {
  wchar_t account[128], domain[128];
  DWORD account_length = CountOf(account), domain_length = CountOf(domain);
  SID_NAME_USE use;
  wchar_t* text = NULL;
  out[0] = L'\0';
  if (sid != NULL && LookupAccountSidW(NULL, sid, account, &account_length, domain, &domain_length, &use)) {
    const wchar_t* const parts[] = {domain, domain[0] != L'\0' ? L"\\" : L"", account};
    if (!ComposeText(out, capacity, parts, CountOf(parts))) out[0] = L'\0';
  } else if (sid != NULL && ConvertSidToStringSidW(sid, &text)) {
    if (CopyBounded(out, capacity, text) != kBoundedOk) out[0] = L'\0';
    LocalFree(text);
  }
  if (out[0] == L'\0' && CopyBounded(out, capacity, L"unknown") != kBoundedOk) out[0] = L'\0';
}

namespace {

// Opens |folder| and its |parent| (never through a link) and asks
// OthersMayRename of them.
BOOL OthersMayRenameAt(const wchar_t* folder, const wchar_t* parent, wchar_t* sid) {
  OwnedHandle held, above;
  return OpenFolderChecked(folder, READ_CONTROL, held.out()) == ERROR_SUCCESS &&
         OpenFolderChecked(parent, READ_CONTROL, above.out()) == ERROR_SUCCESS &&
         OthersMayRename(held.get(), above.get(), sid);
}

}  // namespace

BOOL FindRenamableFolderAbove(const wchar_t* path, PathBuffer folder, wchar_t* who, size_t who_capacity) {
  PathBuffer current, parent;
  const wchar_t* name = NULL;
  if (CopyInto(current, path) != kBoundedOk) return FALSE;
  current[TrimmedLength(current)] = L'\0';
  // Each folder from |path| up to the one below the volume's root (the root
  // itself cannot be renamed, and SplitFolderPath ends there); a folder not
  // there yet is passed over: it is to be made protected.
  for (; SplitFolderPath(current, parent, &name); CopyMemory(current, parent, sizeof(PathBuffer))) {
    wchar_t sid[kSidTextCapacity];
    if (!OthersMayRenameAt(current, parent, sid)) continue;
    PSID account = NULL;
    if (!ConvertStringSidToSidW(sid, &account)) account = NULL;
    AccountNameOf(account, who, who_capacity);
    if (account != NULL) LocalFree(account);
    return CopyBounded(folder, kPathCapacity, current) == kBoundedOk;
  }
  return FALSE;
}
