#include "installation_lock.h"

#include "handles.h"
#include "nt_file.h"
#include "path_identity.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"

namespace {

const DWORD kRetryPauseMs = 50;
const DWORD kLockRights = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;

// One try at the entry |name| in the held |parent|: ERROR_SUCCESS with
// |*lock|, ERROR_BUSY while anything but a free lock of ours stands there,
// kLockRefusedError when the parent refuses it, or another error.
DWORD TryLock(HANDLE parent, const wchar_t* name, HANDLE* lock) {
  size_t length = TextLength(name);
  DWORD status = CreateLockFolderRelative(parent, name, length, kLockRights, lock);
  if (status == ERROR_SUCCESS) {
    DWORD attributes = 0, tag = 0;
    if (QueryAttributeTag(*lock, &attributes, &tag) != ERROR_SUCCESS || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !OpenedChildIsNamed(parent, *lock, name, length)) {
      CloseHandleAndReset(lock);
      return ERROR_BUSY;  // not ours: a link, or what opens as another entry
    }
    return ERROR_SUCCESS;
  }
  if (status == ERROR_SHARING_VIOLATION || status == ERROR_DIRECTORY || status == ERROR_DIR_NOT_EMPTY) {
    return ERROR_BUSY;
  }
  if (status == ERROR_ACCESS_DENIED) {
    // An entry that refuses us is someone's; a parent that refuses us the
    // entry refuses the whole run.
    HANDLE there = NULL;
    BOOL exists = OpenRelative(parent, name, length, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE, kOpenAny, &there) == ERROR_SUCCESS;
    CloseHandleAndReset(&there);
    return exists ? ERROR_BUSY : kLockRefusedError;
  }
  return status;
}

}  // namespace

BOOL InstallationLockPath(const wchar_t* folder, PathBuffer parent, PathBuffer name) {
  PathBuffer canonical;
  const wchar_t* last = NULL;
  if (!CanonicalPath(folder, canonical) && CopyInto(canonical, folder) != kBoundedOk) return FALSE;
  canonical[TrimmedLength(canonical)] = L'\0';
  return SplitFolderPath(canonical, parent, &last) && CopyBounded(name, kPathCapacity, last) == kBoundedOk &&
         AppendBounded(name, kPathCapacity, kLockSuffix) == kBoundedOk && TextLength(parent) + 1 + TextLength(name) < kPathCapacity;
}

DWORD AcquireInstallationLock(const wchar_t* folder, DWORD wait_ms, HANDLE* lock) {
  *lock = NULL;
  PathBuffer parent_path, name;
  if (!InstallationLockPath(folder, parent_path, name)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE parent = NULL;
  DWORD status = OpenFolderChecked(parent_path, 0, &parent);
  // No parent: no installation there, and no run can be working on one.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  DWORD started = GetTickCount();
  while (status == ERROR_SUCCESS) {
    status = TryLock(parent, name, lock);
    if (status != ERROR_BUSY) break;
    if (GetTickCount() - started >= wait_ms) {
      status = WAIT_TIMEOUT;
      break;
    }
    status = ERROR_SUCCESS;
    Sleep(kRetryPauseMs);
  }
  CloseHandleAndReset(&parent);
  return status;
}

void ReleaseInstallationLock(HANDLE* lock) { CloseHandleAndReset(lock); }

const wchar_t* LockFailureText(DWORD status) {
  if (status == WAIT_TIMEOUT) {
    return L"Another " KESTRELON_PRODUCT L" setup or uninstaller is working on the installation and has not finished "
           L"within a minute.\nNothing has been changed. Please try again once it has finished.";
  }
  if (status == kLockRefusedError) {
    return L"This user may not change the folder that holds the installation.\nNothing has been changed.";
  }
  return NULL;
}
