#include "update_recovery.h"

#include "handles.h"
#include "install_list.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "safe_delete.h"
#include "set_aside.h"
#include "shell_ops.h"
#include "tree_walk.h"

namespace {

// The staging folder of a stopped update, when it is a folder of ours.
BOOL StageIsOurs(const wchar_t* stage) {
  HANDLE folder = NULL;
  if (OpenFolderChecked(stage, READ_CONTROL, &folder) != ERROR_SUCCESS) return FALSE;
  BOOL ours = CheckTrustedOwner(folder, stage) == ERROR_SUCCESS;
  CloseHandleAndReset(&folder);
  if (!ours) LogStep(L"stage of another owner: left alone", stage, ERROR_INVALID_OWNER);
  return ours;
}

// Carries the user's entries that a stopped update had moved into |stage|
// back to |target|: what the stage's installed list does not name. A stage
// without a complete list had nothing carried yet.
DWORD CarryBackFromStage(const wchar_t* stage, const wchar_t* target) {
  InstallList list;
  ListProblem problem;
  if (ReadInstallList(stage, &list, &problem) != ERROR_SUCCESS) return ERROR_SUCCESS;
  DWORD status = ERROR_SUCCESS;
  if (list.kind == kListInstalled && PathExists(target)) {
    Ownership carried;
    status = FindUserEntries(stage, list, &carried);
    DeleteProblem where;
    if (status == ERROR_SUCCESS) status = CarryBack(stage, target, carried, &where);
    FreeOwnership(&carried);
  }
  FreeInstallList(&list);
  return status;
}

}  // namespace

DWORD UndoUpdate(const WorkRecord& record) {
  PathBuffer aside;
  if (!WorkFolderEntry(record.work, kWorkOldFolder, aside)) return ERROR_FILENAME_EXCED_RANGE;
  BOOL staged = PathExists(record.stage) && StageIsOurs(record.stage);
  DWORD status = ERROR_SUCCESS;
  // Stopped between the two renames: the earlier installation is whole, aside.
  if (!PathExists(record.target) && PathExists(aside)) {
    PathBuffer parent;
    const wchar_t* name = NULL;
    if (!SplitFolderPath(record.target, parent, &name)) return ERROR_INVALID_NAME;
    status = RenameFolderInto(aside, parent, name);
    LogStep2(L"recovery: put back", aside, record.target, status);
    if (status != ERROR_SUCCESS) return status;
  }
  if (staged) {
    status = CarryBackFromStage(record.stage, record.target);
    LogStep2(L"recovery: carried back", record.stage, record.target, status);
    if (status != ERROR_SUCCESS) return status;
    DeleteProblem problem;
    status = DeleteTreeSafely(record.stage, &problem);
    LogStep(L"recovery: stage deleted", status == ERROR_SUCCESS ? record.stage : problem.path, status);
    if (status != ERROR_SUCCESS) return status;
  }
  // What is still aside is the earlier installation of an update that had
  // swapped: the new one stands in the target.
  if (PathExists(aside) && (!PathExists(record.target) || staged)) {
    LogStep(L"recovery: earlier installation kept aside", aside, ERROR_ALREADY_EXISTS);
    return ERROR_ALREADY_EXISTS;
  }
  DeleteProblem problem;
  status = DeleteTreeSafely(record.work, &problem);
  LogStep(L"recovery: work folder deleted", status == ERROR_SUCCESS ? record.work : problem.path, status);
  return status;
}
