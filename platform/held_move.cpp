/*
 * Moves files and folders by handle: each folder on the way is opened from the handle of the one
 * above it, and the entry is renamed through its own handle. MoveRelative ties the steps together:
 * it walks to the source parent, opens the entry, walks to or makes the destination parent, then
 * renames. The retry helpers take a plain function and a void pointer, so small context structs
 * carry the arguments; they can live on the caller's stack because the retries end before the call
 * returns.
 */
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

// Opens (or makes) the one folder |at| names, as itself: neither a reparse
// point nor what a link leads to.
DWORD OpenFolderStep(const RelativeName& at, InsideOpen open, HANDLE* out) {
  OwnedHandle next;
  DWORD status = OpenRelative(at, kMoveFolderRights, kShareAll, kOpenFolder, next.out());
  // Opening comes first, so a folder that stands is reused, and creating is tried only when the
  // name is missing. One that appears in between makes the creation fail with
  // ERROR_ALREADY_EXISTS.
  if ((status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) && open == kInsideCreate) {
    status = CreateFolderRelative(at, kMoveFolderRights, NULL, next.out());
  }
  DWORD attributes = 0, tag = 0;
  if (status == ERROR_SUCCESS) status = QueryAttributeTag(next.get(), &attributes, &tag);
  if (status == ERROR_SUCCESS && ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                                  !OpenedChildIsNamed(at.parent, next.get(), at.name, at.length))) {
    status = kLinkRootError;
  }
  if (status == ERROR_SUCCESS) *out = next.release();
  return status;
}

}  // namespace

DWORD OpenInside(HANDLE root, const wchar_t* relative, size_t length, InsideOpen open, HANDLE* out) {
  *out = NULL;
  if (length == 0) return ERROR_INVALID_NAME;
  OwnedHandle held;  // the folder reached so far, once it is below |root|
  // For a\b the first turn opens a below |root| (start 0, end 1), the second opens b below a
  // (start 2, end 3). An empty name, as between two backslashes in a row, ends the walk with
  // ERROR_INVALID_NAME.
  for (size_t start = 0; start < length;) {
    size_t end = start;
    while (end < length && relative[end] != L'\\') ++end;
    OwnedHandle next;
    DWORD status = OpenFolderStep({held.get() != NULL ? held.get() : root, relative + start, end - start}, open,
                                  next.out());
    if (status != ERROR_SUCCESS) return status;
    // The folder above goes once the one below it is held.
    *held.out() = next.release();
    start = end + 1;
  }
  *out = held.release();
  return ERROR_SUCCESS;
}

DWORD OpenToMove(HANDLE parent, const wchar_t* name, size_t length, HANDLE* entry) {
  OwnedHandle opened;
  DWORD status = OpenRelative({parent, name, length}, DELETE | FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, opened.out());
  DWORD attributes = 0, tag = 0;
  if (status == ERROR_SUCCESS) status = QueryAttributeTag(opened.get(), &attributes, &tag);
  // A reparse point was opened as the link itself and skips the name test. Whatever is no reparse
  // point must be found under |name|, or the handle may stand for another entry.
  if (status == ERROR_SUCCESS && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !OpenedChildIsNamed(parent, opened.get(), name, length)) {
    status = kLinkRootError;
  }
  if (status == ERROR_SUCCESS) *entry = opened.release();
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
  // For a\b.txt |name_at| is 2 and |parent_length| 1, which drops the backslash; for b.txt both
  // are 0, and |from| and |to| themselves serve as the parents.
  size_t parent_length = name_at > 0 ? name_at - 1 : 0;
  // The folders that hold it below |from| and |to|, when it is not at the top.
  OwnedHandle from_inside, to_inside, entry;
  DWORD status = ERROR_SUCCESS;
  if (parent_length > 0) status = OpenInside(from, relative, parent_length, kInsideExisting, from_inside.out());
  if (status == ERROR_SUCCESS) {
    OpenEntryContext open = {parent_length > 0 ? from_inside.get() : from, relative + name_at, length - name_at,
                             entry.out()};
    status = RetryWhileShared(OpenEntryOnce, &open, kRetryStep, shown);
  }
  // Folders are made below |to| only once the entry is held, so a missing source leaves no empty
  // folders behind.
  if (status == ERROR_SUCCESS && parent_length > 0) {
    status = OpenInside(to, relative, parent_length, kInsideCreate, to_inside.out());
  }
  HANDLE to_parent = parent_length > 0 ? to_inside.get() : to;
  if (status == ERROR_SUCCESS) status = RenameHeld(entry.get(), to_parent, relative + name_at, length - name_at, shown);
  if (status == ERROR_FILE_EXISTS) status = ERROR_ALREADY_EXISTS;
  return status;
}

DWORD RenameFolderInto(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name) {
  OwnedHandle folder, parent;
  DWORD status = OpenFolderChecked(path, DELETE, folder.out());
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(new_parent, kMoveFolderRights, parent.out());
  return status == ERROR_SUCCESS ? RenameByHandle(folder.get(), parent.get(), name, TextLength(name)) : status;
}

// The whole of |rename| runs again on each try. With RenameFolderInto both folders are opened
// afresh and closed between tries, unlike RenameHeld, which keeps its entry open through the
// pauses.
DWORD RetryFolderRename(FolderRenameFn rename, const wchar_t* path, const wchar_t* new_parent, const wchar_t* name) {
  FolderRename context = {rename, path, new_parent, name};
  return RetryWhileHeld(RenameFolderOnce, &context, kRetryStep, path);
}

DWORD OpenFolderPair(const wchar_t* from, const wchar_t* to, HANDLE* from_root, HANDLE* to_root) {
  *from_root = NULL;
  *to_root = NULL;
  // Owns the first handle until the second open succeeds; if that fails, it is closed here and
  // |*from_root| stays NULL.
  OwnedHandle from_held;
  DWORD status = OpenFolderChecked(from, kMoveFolderRights, from_held.out());
  if (status == ERROR_SUCCESS) status = OpenFolderChecked(to, kMoveFolderRights, to_root);
  if (status == ERROR_SUCCESS) *from_root = from_held.release();
  return status;
}
