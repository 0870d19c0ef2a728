#include "held_move.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"

namespace {

const char kRetryStep[] = "move: retry";

struct RenameContext {
  HANDLE entry;
  HANDLE new_parent;
  const wchar_t* name;
  size_t length;
};

DWORD RenameOnce(void* context) {
  RenameContext* rename = static_cast<RenameContext*>(context);
  return RenameByHandle(rename->entry, rename->new_parent, rename->name, rename->length);
}

struct OpenEntryContext {
  HANDLE parent;
  const wchar_t* name;
  size_t length;
  HANDLE* out;
};

DWORD OpenEntryOnce(void* context) {
  OpenEntryContext* open = static_cast<OpenEntryContext*>(context);
  return OpenToMove(open->parent, open->name, open->length, open->out);
}

struct FolderRename {
  FolderRenameFn rename;
  const wchar_t* path;
  const wchar_t* new_parent;
  const wchar_t* name;
};

DWORD RenameFolderOnce(void* context) {
  FolderRename* rename = static_cast<FolderRename*>(context);
  return rename->rename(rename->path, rename->new_parent, rename->name);
}

}  // namespace

DWORD OpenInside(HANDLE root, const wchar_t* relative, size_t length, BOOL create, HANDLE* out) {
  *out = NULL;
  HANDLE current = root;
  size_t start = 0;
  DWORD status = ERROR_SUCCESS;
  while (status == ERROR_SUCCESS && start < length) {
    size_t end = start;
    while (end < length && relative[end] != L'\\') ++end;
    HANDLE next = NULL;
    status = OpenRelative({current, relative + start, end - start}, kMoveFolderRights, kShareAll, kOpenFolder, &next);
    if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) && create) {
      status = CreateFolderRelative({current, relative + start, end - start}, kMoveFolderRights, NULL, &next);
    }
    if (status == ERROR_SUCCESS) {
      DWORD attributes = 0, tag = 0;
      status = QueryAttributeTag(next, &attributes, &tag);
      if (status == ERROR_SUCCESS && ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                                      !OpenedChildIsNamed(current, next, relative + start, end - start))) {
        status = kLinkRootError;
      }
    }
    if (current != root) CloseHandleAndReset(&current);
    if (status != ERROR_SUCCESS) {
      CloseHandleAndReset(&next);
      return status;
    }
    current = next;
    start = end + 1;
  }
  *out = current;
  return ERROR_SUCCESS;
}

DWORD OpenToMove(HANDLE parent, const wchar_t* name, size_t length, HANDLE* entry) {
  DWORD status = OpenRelative({parent, name, length}, DELETE | FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, entry);
  if (status != ERROR_SUCCESS) return status;
  DWORD attributes = 0, tag = 0;
  status = QueryAttributeTag(*entry, &attributes, &tag);
  if (status == ERROR_SUCCESS && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !OpenedChildIsNamed(parent, *entry, name, length)) {
    status = kLinkRootError;
  }
  if (status != ERROR_SUCCESS) CloseHandleAndReset(entry);
  return status;
}

DWORD RenameHeld(HANDLE entry, HANDLE new_parent, const wchar_t* name, size_t length, const wchar_t* shown) {
  RenameContext rename = {entry, new_parent, name, length};
  return RetryWhileHeld(RenameOnce, &rename, kRetryStep, shown);
}

DWORD MoveRelative(HANDLE from, HANDLE to, const wchar_t* relative, const wchar_t* shown) {
  size_t length = TextLength(relative);
  size_t name_at = length;
  while (name_at > 0 && relative[name_at - 1] != L'\\') --name_at;
  size_t parent_length = name_at > 0 ? name_at - 1 : 0;
  HANDLE from_parent = from, to_parent = to, entry = NULL;
  DWORD status = ERROR_SUCCESS;
  if (parent_length > 0) status = OpenInside(from, relative, parent_length, FALSE, &from_parent);
  if (status == ERROR_SUCCESS) {
    OpenEntryContext open = {from_parent, relative + name_at, length - name_at, &entry};
    status = RetryWhileShared(OpenEntryOnce, &open, kRetryStep, shown);
  }
  if (status == ERROR_SUCCESS && parent_length > 0) status = OpenInside(to, relative, parent_length, TRUE, &to_parent);
  if (status == ERROR_SUCCESS) status = RenameHeld(entry, to_parent, relative + name_at, length - name_at, shown);
  if (status == ERROR_FILE_EXISTS) status = ERROR_ALREADY_EXISTS;
  CloseHandleAndReset(&entry);
  if (from_parent != from) CloseHandleAndReset(&from_parent);
  if (to_parent != to) CloseHandleAndReset(&to_parent);
  return status;
}

DWORD RenameFolderInto(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name) {
  OwnedHandle folder, parent;
  DWORD status = OpenFolderChecked(path, DELETE, folder.out());
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(new_parent, kMoveFolderRights, parent.out());
  return status == ERROR_SUCCESS ? RenameByHandle(folder.get(), parent.get(), name, TextLength(name)) : status;
}

DWORD RetryFolderRename(FolderRenameFn rename, const wchar_t* path, const wchar_t* new_parent, const wchar_t* name) {
  FolderRename context = {rename, path, new_parent, name};
  return RetryWhileHeld(RenameFolderOnce, &context, kRetryStep, path);
}

DWORD OpenFolderPair(const wchar_t* from, const wchar_t* to, HANDLE* from_root, HANDLE* to_root) {
  *to_root = NULL;
  DWORD status = OpenFolderChecked(from, kMoveFolderRights, from_root);
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(to, kMoveFolderRights, to_root);
  if (status != ERROR_SUCCESS) CloseHandleAndReset(from_root);
  return status;
}
