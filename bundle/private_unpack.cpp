#include "private_unpack.h"

#include "folder_security.h"
#include "fresh_name.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "stale_folders.h"

const wchar_t kBundleFolderStem[] = KESTRELON_PRODUCT L"-setup";

namespace {

const DWORD kRootRights = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE | SYNCHRONIZE;

// A second handle that shares everything but deletion: while it is open, no
// one can open the folder for deleting it, which is how a clean-up tells a
// running bundle's folder. It asks for listing, since a handle with no data
// access takes no part in the sharing checks.
DWORD Guard(const wchar_t* path, HANDLE* guard) {
  return OpenRelative({NULL, path, TextLength(path)}, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, kOpenFolder, guard);
}

// A running bundle holds its folder without sharing deletion (Guard): the
// open for delete is refused, and the folder stays.
constexpr StaleSweep kUnpackSweep = {kBundleFolderStem, DELETE, NULL, "old unpack folder deleted", NULL};

}  // namespace

DWORD CreateUnpackFolder(const wchar_t* temp, UnpackFolder* folder) {
  ZeroMemory(folder, sizeof(*folder));
  PathBuffer stem;
  if (!JoinPath(stem, kPathCapacity, temp, kBundleFolderStem)) return ERROR_FILENAME_EXCED_RANGE;
  DWORD status = ERROR_SUCCESS;
  // A clean-up that ran between the making and the guard took the folder:
  // a fresh one then, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = CreateFamilyFolder({stem, kPrivateDigits, kFreshNamesOnly}, kAudiencePrivate, kRootRights, folder->path, &folder->root);
    LogStep("unpack folder made", folder->path, status);
    if (status != ERROR_SUCCESS) return status;
    status = Guard(folder->path, &folder->guard);
    if (status == ERROR_SUCCESS) return ERROR_SUCCESS;
    LogStep("unpack folder held", folder->path, status);
    CloseHandleAndReset(&folder->root);
  }
  return status;
}

void DeleteUnpackFolder(UnpackFolder* folder) {
  CloseHandleAndReset(&folder->guard);
  CloseHandleAndReset(&folder->root);
  if (folder->path[0] == L'\0') return;
  DeleteProblem problem;
  LogStep("unpack folder deleted", folder->path, DeleteTreeSafely(folder->path, &problem));
  folder->path[0] = L'\0';
}

void RemoveStaleUnpackFolders(const wchar_t* temp) { RemoveStaleFolders(temp, kUnpackSweep); }
