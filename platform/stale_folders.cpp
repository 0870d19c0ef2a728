#include "stale_folders.h"

#include "folder_security.h"
#include "fresh_name.h"
#include "handles.h"
#include "path_open.h"
#include "run_log.h"
#include "safe_delete.h"

namespace {

// TRUE when the folder at |path| may go: it opens, this user owns it alone,
// and it holds nothing that |sweep| does not allow. Let go before the delete.
BOOL MayGo(const wchar_t* path, const StaleSweep& sweep) {
  OwnedHandle held;
  if (OpenFolderChecked(path, sweep.rights | READ_CONTROL, held.out()) != ERROR_SUCCESS) return FALSE;
  DWORD trust = CheckTrustedOwner(held.get(), path, kAudiencePrivate);
  if (trust != ERROR_SUCCESS && trust != ERROR_NOT_SUPPORTED) return FALSE;
  return sweep.allowed == NULL || WalkHeldTree({held.get(), path}, 0, sweep.allowed, NULL) == ERROR_SUCCESS;
}

DWORD RemoveIfStale(const wchar_t* path, DWORD attributes, void* context) {
  const StaleSweep& sweep = *static_cast<const StaleSweep*>(context);
  const wchar_t* name = FindLast(const_cast<wchar_t*>(path), L'\\') + 1;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !InFamily(name, sweep.stem, kPrivateDigits, FALSE) || !MayGo(path, sweep)) {
    return ERROR_SUCCESS;
  }
  DeleteProblem problem;
  DWORD status = DeleteTreeSafely(path, &problem);
  LogStep(sweep.step, path, status);
  if (status == ERROR_SUCCESS && sweep.deleted != NULL) sweep.deleted(path);
  return ERROR_SUCCESS;
}

}  // namespace

void RemoveStaleFolders(const wchar_t* parent, const StaleSweep& sweep) {
  ForEachNamed(parent, sweep.stem, RemoveIfStale, const_cast<StaleSweep*>(&sweep));
}
