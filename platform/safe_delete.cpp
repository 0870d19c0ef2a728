#include "safe_delete.h"

#include "handles.h"
#include "link_entry.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "run_log.h"

namespace {

// Puts |code| at |path| in |problem| (which may be NULL), over what it held.
DWORD SetProblem(DeleteProblem* problem, DWORD code, const wchar_t* path) {
  if (problem != NULL) {
    problem->code = code;
    if (CopyInto(problem->path, path) != kBoundedOk) problem->path[0] = L'\0';
  }
  return code;
}

// Opens the walked file |entry| through its parent with |access| and
// |share|, and makes sure it is the file that was listed.
DWORD OpenWalkedFile(const WalkEntry& entry, DWORD access, DWORD share, HANDLE* file) {
  OwnedHandle opened;
  DWORD status = OpenRelative({entry.parent, entry.name, entry.name_length}, access | FILE_READ_ATTRIBUTES, share,
                              kOpenNonFolder, opened.out());
  if (status != ERROR_SUCCESS) return status;
  LONGLONG id = 0;
  DWORD attributes = 0, tag = 0;
  status = QueryAttributeTag(opened.get(), &attributes, &tag);
  if (status == ERROR_SUCCESS && entry.id != 0) status = QueryFileId(opened.get(), &id);
  if (status == ERROR_SUCCESS && id != 0 && id != entry.id) status = kEntryChangedError;
  // A file that became a reparse point after the listing is a link now.
  if (status == ERROR_SUCCESS && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) status = kEntryChangedError;
  if (status == ERROR_SUCCESS) *file = opened.release();
  return status;
}

// Whether the walked file |entry| opens with |access| and |share|: the
// handle goes at once, the opening is the test.
DWORD TryWalkedFile(const WalkEntry& entry, DWORD access, DWORD share) {
  OwnedHandle file;
  return OpenWalkedFile(entry, access, share, file.out());
}

// A read-only file: Windows grants DELETE on a running program's image but
// never a write, and the attribute must go before the delete: clear it for
// the test and put it back.
DWORD CheckReadOnlyFile(const WalkEntry& entry) {
  OwnedHandle attributes_handle;
  DWORD status = OpenWalkedFile(entry, FILE_WRITE_ATTRIBUTES, kShareAll, attributes_handle.out());
  if (status != ERROR_SUCCESS) return status;
  status = SetAttributesByHandle(attributes_handle.get(), entry.attributes & ~FILE_ATTRIBUTE_READONLY);
  if (status == ERROR_SUCCESS) {
    status = TryWalkedFile(entry, DELETE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, FILE_SHARE_WRITE | FILE_SHARE_READ);
    SetAttributesByHandle(attributes_handle.get(), entry.attributes);
  }
  return status;
}

DWORD CheckFileOnce(void* context) {
  const WalkEntry& entry = *static_cast<const WalkEntry*>(context);
  if (entry.attributes & FILE_ATTRIBUTE_READONLY) return CheckReadOnlyFile(entry);
  return TryWalkedFile(entry, DELETE | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0);
}

// A scanner or the indexer that has the file open for a moment is waited
// out, as the delete that follows would; a program that keeps it open is
// in use.
DWORD CheckFile(const WalkEntry& entry) {
  return RetryWhileShared(CheckFileOnce, const_cast<WalkEntry*>(&entry), "in use: retry", entry.path);
}

DWORD CheckLink(HANDLE parent, const wchar_t* name, size_t length, DWORD attributes) {
  OwnedHandle link;
  return OpenRemovableLink({parent, name, length}, attributes, DELETE, link.out());
}

struct CheckContext {
  const wchar_t* rename_only;
  DeleteProblem* problem;
};

DWORD CheckEntry(const WalkEntry& entry, void* context) {
  CheckContext* check = static_cast<CheckContext*>(context);
  DWORD status = CheckWalkedEntry(entry, check->rename_only);
  return status == ERROR_SUCCESS ? status : SetProblem(check->problem, status, entry.path);
}

// Marks the held entry for deletion, clearing a read-only attribute first
// (and putting it back when the mark fails).
struct MarkContext {
  HANDLE handle;
  DWORD attributes;
};

DWORD MarkOnce(void* context) {
  MarkContext* mark = static_cast<MarkContext*>(context);
  BOOL read_only = (mark->attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The attribute belongs to the file, not to this name: another name of it
  // (a hard link elsewhere) keeps it.
  BY_HANDLE_FILE_INFORMATION information;
  BOOL other_names = read_only && GetFileInformationByHandle(mark->handle, &information) &&
                     information.nNumberOfLinks > 1;
  if (read_only) SetAttributesByHandle(mark->handle, mark->attributes & ~FILE_ATTRIBUTE_READONLY);
  DWORD status = MarkForDeletion(mark->handle);
  if (read_only && (status != ERROR_SUCCESS || other_names)) SetAttributesByHandle(mark->handle, mark->attributes);
  return status;
}

DWORD MarkHeld(HANDLE handle, DWORD attributes, const wchar_t* path) {
  MarkContext mark = {handle, attributes};
  return RetryWhileShared(MarkOnce, &mark, "delete: retry", path);
}

// A folder's last entry that another process is letting go of (a virus
// scanner, the indexer) keeps it non-empty for a moment: try again.
DWORD MarkFolder(HANDLE handle, DWORD attributes, const wchar_t* path) {
  DWORD status = MarkHeld(handle, attributes, path);
  for (int attempt = 1; status == ERROR_DIR_NOT_EMPTY && attempt < kSharingRetries; ++attempt) {
    LogStep("delete: retry", path, status);
    Sleep(kSharingRetryPauseMs);
    status = MarkHeld(handle, attributes, path);
  }
  return status;
}

struct OpenContext {
  const WalkEntry* entry;
  HANDLE* file;
};

DWORD OpenFileForDelete(void* context) {
  OpenContext* open = static_cast<OpenContext*>(context);
  return OpenWalkedFile(*open->entry, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, open->file);
}

DWORD DeleteFileEntry(const WalkEntry& entry) {
  OwnedHandle file;
  OpenContext open = {&entry, file.out()};
  DWORD status = RetryWhileShared(OpenFileForDelete, &open, "delete: retry", entry.path);
  if (status == ERROR_SUCCESS) status = MarkHeld(file.get(), entry.attributes, entry.path);
  return status;
}

// Removes a link itself: the handle is the link's, never what it leads to.
DWORD DeleteLinkEntry(HANDLE parent, const wchar_t* name, size_t length, DWORD attributes, const wchar_t* path) {
  OwnedHandle link;
  DWORD status = OpenRemovableLink({parent, name, length}, attributes, DELETE | FILE_WRITE_ATTRIBUTES, link.out());
  if (status == ERROR_SUCCESS) status = MarkHeld(link.get(), attributes, path);
  return status;
}

DWORD DeleteEntry(const WalkEntry& entry, void* context) {
  DeleteProblem* problem = static_cast<DeleteProblem*>(context);
  DWORD status = ERROR_SUCCESS;
  switch (entry.event) {
    case kWalkFile: status = DeleteFileEntry(entry); break;
    case kWalkLink:
      status = DeleteLinkEntry(entry.parent, entry.name, entry.name_length, entry.attributes, entry.path);
      break;
    case kWalkFolderDone: status = MarkFolder(entry.folder, entry.attributes, entry.path); break;
    case kWalkFolder: break;
  }
  return status == ERROR_SUCCESS ? status : SetProblem(problem, status, entry.path);
}

// A walk that failed on its own (a listing, a path too long) names the root.
DWORD Finish(DWORD status, DeleteProblem* problem, const wchar_t* root) {
  return status == ERROR_SUCCESS ? status : NoteFirstProblem(problem, status, root);
}

// The root as the walk will take it: its parent opened without following
// links, the root itself opened through it as itself. ERROR_FILE_NOT_FOUND
// when nothing stands there; |*is_link| when it is a link (a reparse point,
// or what opens as another entry). The entry is let go before its parent.
struct Root {
  OwnedHandle parent;
  OwnedHandle entry;
  const wchar_t* name = NULL;  // in the root's path
  size_t length = 0;
  DWORD attributes = 0;
  BOOL is_link = FALSE;
};

DWORD OpenRoot(const wchar_t* root, DWORD access, Root* out) {
  PathBuffer parent_path;
  if (!SplitFolderPath(root, parent_path, &out->name)) return ERROR_INVALID_NAME;
  out->length = TrimmedLength(out->name);
  DWORD status = OpenFolderChecked(parent_path, 0, out->parent.out());
  HANDLE parent = out->parent.get();
  if (status == ERROR_SUCCESS) {
    status = OpenRelative({parent, out->name, out->length}, access | FILE_READ_ATTRIBUTES, kShareAll, kOpenAny,
                          out->entry.out());
  }
  DWORD tag = 0;
  if (status == ERROR_SUCCESS) status = QueryAttributeTag(out->entry.get(), &out->attributes, &tag);
  if (status == ERROR_SUCCESS) {
    out->is_link = (out->attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                   !OpenedChildIsNamed(parent, out->entry.get(), out->name, out->length);
  }
  if (status == ERROR_PATH_NOT_FOUND) status = ERROR_FILE_NOT_FOUND;
  return status;
}

// A root that is a link: removable on its own, or not at all.
DWORD LinkRootStatus(const Root& root) {
  BOOL removable = (root.attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   ClassifyOpenLink(root.entry.get(), root.attributes) == kLinkRemovable;
  return removable ? ERROR_SUCCESS : kLinkNotRemovableError;
}

// The folder |root| at |path|, opened again for the walk that deletes what
// it holds, and then marked itself.
DWORD DeleteRootFolder(const Root& root, const wchar_t* path, DeleteProblem* problem) {
  OwnedHandle folder;
  DWORD status = OpenFolderChecked(path, DELETE | FILE_WRITE_ATTRIBUTES, folder.out());
  if (status == kLinkRootError) status = kLinkNotRemovableError;
  PathBuffer failed_at;
  if (status == ERROR_SUCCESS) status = WalkHeldTree({folder.get(), path}, kWalkForChange, DeleteEntry, problem, failed_at);
  if (status != ERROR_SUCCESS && failed_at[0] != L'\0') SetProblem(problem, status, failed_at);
  if (status == ERROR_SUCCESS) status = MarkFolder(folder.get(), root.attributes, path);
  return status;
}

}  // namespace

DWORD CheckWalkedEntry(const WalkEntry& entry, const wchar_t* rename_only) {
  switch (entry.event) {
    case kWalkFile:
      if (rename_only != NULL && lstrcmpiW(entry.path, rename_only) == 0) return TryWalkedFile(entry, DELETE, kShareAll);
      return CheckFile(entry);
    case kWalkLink: return CheckLink(entry.parent, entry.name, entry.name_length, entry.attributes);
    // The walk holds each folder open for delete with full sharing: that it
    // could open it is the test.
    case kWalkFolder:
    case kWalkFolderDone: return ERROR_SUCCESS;
  }
  return ERROR_SUCCESS;
}

DWORD CheckTreeDeletable(const wchar_t* path, const wchar_t* rename_only, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  Root root;
  DWORD status = OpenRoot(path, 0, &root);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status == ERROR_SUCCESS && root.is_link) {
    status = LinkRootStatus(root);
  } else if (status == ERROR_SUCCESS && !(root.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Opened again alone, with no sharing: any other open handle shows.
    root.entry.reset();
    status = OpenRelative({root.parent.get(), root.name, root.length}, DELETE | FILE_WRITE_DATA, 0, kOpenNonFolder,
                          root.entry.out());
  } else if (status == ERROR_SUCCESS) {
    CheckContext check = {rename_only, problem};
    PathBuffer failed_at;
    status = WalkTree(path, kWalkForChange, CheckEntry, &check, failed_at);
    if (status != ERROR_SUCCESS && failed_at[0] != L'\0') SetProblem(problem, status, failed_at);
    if (status == kLinkRootError) status = kLinkNotRemovableError;
  }
  return Finish(status, problem, path);
}

DWORD DeleteTreeSafely(const wchar_t* path, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  Root root;
  DWORD status = OpenRoot(path, DELETE | FILE_WRITE_ATTRIBUTES, &root);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status == ERROR_SUCCESS && root.is_link) {
    status = LinkRootStatus(root);
    if (status == ERROR_SUCCESS) status = MarkHeld(root.entry.get(), root.attributes, path);
  } else if (status == ERROR_SUCCESS && !(root.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    status = MarkHeld(root.entry.get(), root.attributes, path);
  } else if (status == ERROR_SUCCESS) {
    status = DeleteRootFolder(root, path, problem);
  }
  return Finish(status, problem, path);
}

DWORD NoteFirstProblem(DeleteProblem* problem, DWORD code, const wchar_t* path) {
  return problem != NULL && problem->code != ERROR_SUCCESS ? code : SetProblem(problem, code, path);
}

void LogDeleteStep(const char* step, const wchar_t* path, DWORD status, const DeleteProblem& problem) {
  LogStep(step, status == ERROR_SUCCESS ? path : problem.path, status);
}
