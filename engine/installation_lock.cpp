#include "installation_lock.h"

#include "folder_security.h"
#include "handles.h"
#include "nt_file.h"
#include "path_identity.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"
#include "security_seam.h"

namespace {

const DWORD kRetryPauseMs = 50;
const DWORD kLockRights = DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;

// TRUE when the held folder lists no entry: a lock is made empty and stays so.
BOOL HeldFolderIsEmpty(HANDLE folder) {
  FolderListing listing;
  if (ListFolder(folder, &listing) != ERROR_SUCCESS) return FALSE;
  SIZE_T cursor = 0;
  ListedEntry entry;
  BOOL empty = !NextListedEntry(listing, &cursor, &entry);
  FreeFolderListing(&listing);
  return empty;
}

// What stands at |name| in |parent| when the lock's own open was refused:
// ERROR_BUSY when a run holds it (open without sharing), kLockTakenError
// when something else stands there, kLockRefusedError when nothing does (the
// parent refuses this user the entry).
DWORD WhyRefused(HANDLE parent, const wchar_t* name, size_t length) {
  OwnedHandle there;
  DWORD status = OpenRelative({parent, name, length}, FILE_LIST_DIRECTORY, kShareAll, kOpenAny, there.out());
  there.reset();
  if (status == ERROR_SHARING_VIOLATION) return ERROR_BUSY;
  if (status == ERROR_SUCCESS) return kLockTakenError;
  status = OpenRelative({parent, name, length}, FILE_READ_ATTRIBUTES, kShareAll, kOpenAny, there.out());
  return status == ERROR_SUCCESS ? kLockTakenError : kLockRefusedError;
}

// One try at the entry |name| in the held |parent|: ERROR_SUCCESS with
// |*lock|, ERROR_BUSY while a run holds it, kLockTakenError when something
// that is no lock stands there, kLockRefusedError when the parent refuses
// it, or another error.
DWORD TryLock(HANDLE parent, const wchar_t* name, HANDLE* lock) {
  size_t length = TextLength(name);
  DWORD status = CreateLockFolderRelative({parent, name, length}, kLockRights, lock);
  if (status == ERROR_SUCCESS) {
    DWORD attributes = 0, tag = 0;
    if (QueryAttributeTag(*lock, &attributes, &tag) != ERROR_SUCCESS || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !OpenedChildIsNamed(parent, *lock, name, length) || !HeldFolderIsEmpty(*lock)) {
      CloseHandleAndReset(lock);
      return kLockTakenError;  // a link, what opens as another entry, or a folder with something in it
    }
    return ERROR_SUCCESS;
  }
  if (status == ERROR_SHARING_VIOLATION) return ERROR_BUSY;
  // A file, or a folder that cannot go when the lock would.
  if (status == ERROR_DIRECTORY || status == ERROR_DIR_NOT_EMPTY) return kLockTakenError;
  if (status == ERROR_ACCESS_DENIED) return WhyRefused(parent, name, length);
  return status;
}

// The owner of the entry |name| in the folder |parent_path| as "DOMAIN\\user"
// (or its SID) into |out|; "unknown" when it cannot be read.
void EntryOwner(const wchar_t* parent_path, const wchar_t* name, wchar_t* out, size_t capacity) {
  OwnedHandle parent, entry;
  PSID owner = NULL;
  PACL dacl = NULL;
  OwnedLocal<PSECURITY_DESCRIPTOR> descriptor;
  if (OpenFolderChecked(parent_path, 0, parent.out()) == ERROR_SUCCESS &&
      OpenRelative({parent.get(), name, TextLength(name)}, READ_CONTROL, kShareAll, kOpenAny, entry.out()) ==
          ERROR_SUCCESS &&
      Security.read(entry.get(), &owner, &dacl, descriptor.out()) != ERROR_SUCCESS) {
    owner = NULL;
  }
  AccountNameOf(owner, out, capacity);
}

}  // namespace

BOOL InstallationLockPath(const wchar_t* folder, FolderAudience audience, PathBuffer parent, PathBuffer name) {
  if (audience == kAudienceMachine) {
    // The system's own Windows folder, also in a terminal-server session.
    UINT length = GetSystemWindowsDirectoryW(parent, kPathCapacity);
    return length > 0 && length < kPathCapacity && CopyBounded(name, kPathCapacity, kMachineLockName) == kBoundedOk;
  }
  PathBuffer canonical;
  const wchar_t* last = NULL;
  if (!CanonicalPath(folder, canonical) && CopyInto(canonical, folder) != kBoundedOk) return FALSE;
  canonical[TrimmedLength(canonical)] = L'\0';
  return SplitFolderPath(canonical, parent, &last) && CopyBounded(name, kPathCapacity, last) == kBoundedOk &&
         AppendBounded(name, kPathCapacity, kLockSuffix) == kBoundedOk &&
         TextLength(parent) + 1 + TextLength(name) < kPathCapacity;
}

DWORD AcquireInstallationLock(const wchar_t* folder, FolderAudience audience, DWORD wait_ms, HANDLE* lock) {
  *lock = NULL;
  PathBuffer parent_path, name;
  if (!InstallationLockPath(folder, audience, parent_path, name)) return ERROR_FILENAME_EXCED_RANGE;
  OwnedHandle parent;
  DWORD status = OpenFolderChecked(parent_path, 0, parent.out());
  // No parent: no installation there, and no run can be working on one.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  DWORD started = GetTickCount();
  while (status == ERROR_SUCCESS) {
    status = TryLock(parent.get(), name, lock);
    if (status != ERROR_BUSY) break;
    if (GetTickCount() - started >= wait_ms) {
      status = WAIT_TIMEOUT;
      break;
    }
    status = ERROR_SUCCESS;
    Sleep(kRetryPauseMs);
  }
  return status;
}

void ReleaseInstallationLock(HANDLE* lock) { CloseHandleAndReset(lock); }

const MessageText kLockMessages[kLockMessageRows] = {
    {kMessageLockBusy, MB_ICONERROR, kSetupCaption,
     {L"Another " KESTRELON_PRODUCT L" setup or uninstaller is working on the installation and has not finished "
      L"within a minute.\nNothing has been changed. Please try again once it has finished."}},
    {kMessageLockRefused, MB_ICONERROR, kSetupCaption,
     {L"This user may not change the folder that holds the installation.\nNothing has been changed."}},
    {kMessageLockTaken, MB_ICONERROR, kSetupCaption,
     {L"Something that is no lock stands where " KESTRELON_PRODUCT L" setup and its uninstaller lock the "
      L"installation:"
      L"\n" MESSAGE_ARG0 L" (owner:"
      L" " MESSAGE_ARG1 L")\nNothing has been changed. Delete or rename that entry, then try again."}},
};

RunOutcome LockFailure(DWORD status, const wchar_t* folder, FolderAudience audience) {
  StandardExit kind = LockExit(status);
  if (status == WAIT_TIMEOUT) return Failure(kind, status, kMessageLockBusy, {folder});
  if (status == kLockRefusedError) return Failure(kind, status, kMessageLockRefused, {folder});
  PathBuffer parent, name, entry;
  if (status != kLockTakenError || !InstallationLockPath(folder, audience, parent, name) ||
      !JoinPath(entry, kPathCapacity, parent, name)) {
    return Failure(kind, status, kMessageLockFailed, {folder});
  }
  wchar_t owner[300];
  EntryOwner(parent, name, owner, CountOf(owner));
  return Failure(kind, status, kMessageLockTaken, {entry, owner});
}
