#include "safe_delete.h"

#include <winioctl.h>

#include "handles.h"
#include "tree_walk.h"

namespace {

// Fixed by the file system; not declared for every target version.
const DWORD kTagMountPoint = 0xA0000003L;  // IO_REPARSE_TAG_MOUNT_POINT: junctions, mounted volumes
const DWORD kTagSymlink = 0xA000000CL;     // IO_REPARSE_TAG_SYMLINK
const DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder whose last entry another process is just letting go of (a virus
// scanner, the indexer) can stay non-empty for a moment.
const int kRemoveFolderTries = 5;
const DWORD kRemoveFolderPauseMs = 20;

DWORD Problem(DeleteProblem* problem, DWORD code, const wchar_t* path) {
  if (problem != NULL) {
    problem->code = code;
    if (CopyInto(problem->path, path) != kBoundedOk) problem->path[0] = L'\0';
  }
  return code;
}

// Opens |path| with |access| and |share| and closes it again: the test of
// whether the system would let it go now.
DWORD TryOpen(const wchar_t* path, DWORD access, DWORD share) {
  HANDLE handle = CreateFileW(path, access, share, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandleAndReset(&handle);
  return ERROR_SUCCESS;
}

DWORD CheckFile(const wchar_t* path, DWORD attributes) {
  DWORD access = DELETE;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) access |= FILE_WRITE_DATA;
  return TryOpen(path, access, 0);
}

DWORD CheckLink(const wchar_t* path, DWORD attributes) {
  if (ClassifyLink(path, attributes) != kLinkRemovable) return kLinkNotRemovableError;
  return TryOpen(path, DELETE, kShareAll);
}

struct CheckContext {
  const wchar_t* rename_only;
  DeleteProblem* problem;
};

DWORD CheckEntry(const WalkEntry& entry, void* context) {
  CheckContext* check = static_cast<CheckContext*>(context);
  DWORD status = ERROR_SUCCESS;
  switch (entry.event) {
    case kWalkFile:
      if (check->rename_only != NULL && lstrcmpiW(entry.path, check->rename_only) == 0) {
        status = TryOpen(entry.path, DELETE, kShareAll);
      } else {
        status = CheckFile(entry.path, entry.attributes);
      }
      break;
    case kWalkFolder: status = TryOpen(entry.path, DELETE, kShareAll); break;
    case kWalkLink: status = CheckLink(entry.path, entry.attributes); break;
    case kWalkFolderDone: break;
  }
  return status == ERROR_SUCCESS ? status : Problem(check->problem, status, entry.path);
}

DWORD RemoveFolder(const wchar_t* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  for (int attempt = 1;; ++attempt) {
    if (RemoveDirectoryW(path)) return ERROR_SUCCESS;
    DWORD error = GetLastError();
    if (error != ERROR_DIR_NOT_EMPTY || attempt == kRemoveFolderTries) return error;
    Sleep(kRemoveFolderPauseMs);
  }
}

DWORD RemoveFile(const wchar_t* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path) ? ERROR_SUCCESS : GetLastError();
}

// Removes a link itself; RemoveDirectoryW on a junction takes the junction
// away, DeleteFileW on a file link the link.
DWORD RemoveLink(const wchar_t* path, DWORD attributes) {
  if (ClassifyLink(path, attributes) != kLinkRemovable) return kLinkNotRemovableError;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveFolder(path, attributes);
  return RemoveFile(path, attributes);
}

DWORD DeleteEntry(const WalkEntry& entry, void* context) {
  DWORD status = ERROR_SUCCESS;
  switch (entry.event) {
    case kWalkFile: status = RemoveFile(entry.path, entry.attributes); break;
    case kWalkLink: status = RemoveLink(entry.path, entry.attributes); break;
    case kWalkFolderDone: status = RemoveFolder(entry.path, entry.attributes); break;
    case kWalkFolder: break;
  }
  return status == ERROR_SUCCESS ? status : Problem(static_cast<DeleteProblem*>(context), status, entry.path);
}

}  // namespace

LinkKind LinkKindForTag(BOOL tag_known, DWORD tag, BOOL is_folder) {
  if (!tag_known) return kLinkNotRemovable;
  if (tag == kTagMountPoint || tag == kTagSymlink) return kLinkRemovable;
  // Other reparse kinds (deduplicated or cloud files...) are files in their
  // own right; a folder of such a kind may hold real contents.
  return is_folder ? kLinkNotRemovable : kLinkRemovable;
}

LinkKind ClassifyLink(const wchar_t* path, DWORD attributes) {
  BOOL is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return LinkKindForTag(FALSE, 0, is_folder);
  HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (handle == INVALID_HANDLE_VALUE) return kLinkNotRemovable;
  // The tag heads the reparse data; a buffer too small for the rest still
  // receives it (ERROR_MORE_DATA).
  DWORD data[64];
  DWORD returned = 0;
  BOOL read = DeviceIoControl(handle, kGetReparsePoint, NULL, 0, data, sizeof(data), &returned, NULL);
  BOOL tag_known = (read || GetLastError() == ERROR_MORE_DATA) && returned >= sizeof(DWORD);
  CloseHandleAndReset(&handle);
  return LinkKindForTag(tag_known, tag_known ? data[0] : 0, is_folder);
}

// A walk that failed on its own (a listing, a path too long) names the root.
DWORD Finish(DWORD status, DeleteProblem* problem, const wchar_t* root) {
  if (status == ERROR_SUCCESS) return status;
  if (problem != NULL && problem->code == ERROR_SUCCESS) Problem(problem, status, root);
  return status;
}

DWORD CheckTreeDeletable(const wchar_t* root, const wchar_t* rename_only, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  DWORD attributes = GetFileAttributesW(root);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  DWORD status = ERROR_SUCCESS;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status = CheckLink(root, attributes);
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    status = CheckFile(root, attributes);
  } else {
    status = TryOpen(root, DELETE, kShareAll);
    if (status == ERROR_SUCCESS) {
      CheckContext check = {rename_only, problem};
      status = WalkTree(root, kWalkFindOutsideFolders, CheckEntry, &check);
    }
  }
  return Finish(status, problem, root);
}

DWORD DeleteTreeSafely(const wchar_t* root, DeleteProblem* problem) {
  if (problem != NULL) problem->code = ERROR_SUCCESS;
  DWORD attributes = GetFileAttributesW(root);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  DWORD status = ERROR_SUCCESS;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status = RemoveLink(root, attributes);
  } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    status = RemoveFile(root, attributes);
  } else {
    status = WalkTree(root, kWalkFindOutsideFolders, DeleteEntry, problem);
    if (status == ERROR_SUCCESS) status = RemoveFolder(root, attributes);
  }
  return Finish(status, problem, root);
}
