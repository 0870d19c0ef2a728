#include "recovery.h"

#include "bounded_string.h"
#include "handles.h"
#include "install_list.h"
#include "path_shape.h"
#include "product_names.h"
#include "removal_steps.h"
#include "run_log.h"
#include "safe_delete.h"
#include "set_aside.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

DWORD FinishRemoval(const WorkRecord& record) {
  InstallList list;
  ListProblem list_problem;
  DeleteProblem problem;
  DWORD status = ERROR_SUCCESS;
  BOOL listed = ReadInstallList(record.target, &list, &list_problem) == ERROR_SUCCESS && list.kind == kListInstalled;
  PathBuffer aside;
  if (!WorkFolderEntry(record.work, kWorkOldFolder, aside)) return ERROR_FILENAME_EXCED_RANGE;
  if (listed) {
    // The set-aside was stopped: the rest of what is listed goes too.
    Ownership owned;
    status = FindUserEntries(record.target, list, &owned);
    BOOL whole = FALSE;
    if (status == ERROR_SUCCESS) status = SetAsideListed(record.target, list, owned, aside, &whole, &problem);
    FreeOwnership(&owned);
  } else {
    FreeInstallList(&list);
    // Listed folders left empty are told by the list that was set aside.
    listed = ReadInstallList(aside, &list, &list_problem) == ERROR_SUCCESS && list.kind == kListInstalled;
  }
  LogStep(L"recovery: set aside", record.target, status);
  BOOL folder_gone = FALSE;
  if (status == ERROR_SUCCESS) {
    InstallList none;
    ZeroMemory(&none, sizeof(none));
    status = DeleteSetAside(record, listed ? list : none, &folder_gone, &problem);
  }
  FreeInstallList(&list);
  if (status != ERROR_SUCCESS) return status;
  if (record.delete_user_data) {
    PathBuffer user_data;
    MakeUserDataPath(user_data);
    DeleteUserData(user_data);
  }
  status = DeleteTreeSafely(record.work, &problem);
  LogStep(L"recovery: work folder deleted", status == ERROR_SUCCESS ? record.work : problem.path, status);
  RemoveRecordsAndShortcuts(record.target);
  return status;
}

struct Recovery {
  UndoUpdateFn undo_update;
  RecoveryReport* report;
};

DWORD Recover(const WorkRecord& record, void* context) {
  Recovery* recovery = static_cast<Recovery*>(context);
  LogStep(record.operation == kWorkUpdate ? L"recovery: stopped update" : L"recovery: stopped removal", record.work, 0);
  if (record.operation == kWorkUpdate && recovery->undo_update == NULL) {
    ++recovery->report->updates_left;
  } else if (record.operation == kWorkUpdate) {
    if (recovery->undo_update(record) == ERROR_SUCCESS) ++recovery->report->updates_undone;
  } else if (FinishRemoval(record) == ERROR_SUCCESS) {
    ++recovery->report->removals_finished;
  }
  // One work folder that stays does not keep the others.
  return ERROR_SUCCESS;
}

}  // namespace

DWORD RecoverWorkFolders(const wchar_t* target, UndoUpdateFn undo_update, RecoveryReport* report) {
  ZeroMemory(report, sizeof(*report));
  if (CheckPathShape(target) != kPathAccepted) return ERROR_SUCCESS;
  Recovery recovery = {undo_update, report};
  return ForEachWorkFolder(target, Recover, &recovery);
}
