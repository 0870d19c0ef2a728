/*
 * Sends each work folder record that the walk beside a target yields either to the undo function
 * or to FinishRemoval, and tallies the outcomes in one report. RecoverWorkFolders bundles the
 * report and the undo function into a Recovery, which Recover gets back as its context.
 * LeftoverWarnings afterwards reads only the scan part of that report, so the counters raise no
 * warning.
 */
#include "recovery.h"

#include "bounded_string.h"
#include "path_shape.h"
#include "product_names.h"
#include "removal_steps.h"
#include "run_log.h"

namespace {

struct Recovery {
  UndoUpdateFn undo_update;
  RecoveryReport* report;
};

DWORD Recover(WorkRecord* record, void* context) {
  Recovery* recovery = static_cast<Recovery*>(context);
  BOOL update = record->operation == kWorkUpdate;
  LogStep(update ? "recovery: stopped update" : "recovery: stopped removal", record->work, 0);
  if (update && recovery->undo_update == NULL) {
    ++recovery->report->updates_left;
  } else if (update) {
    // A failed undo raises no counter and does not end the walk.
    if (recovery->undo_update(*record) == ERROR_SUCCESS) ++recovery->report->updates_undone;
  } else {
    RemovalReport removal;
    // With no look given, FinishRemoval inspects the target itself; with no callback, it removes
    // the registry records only after the work folder is gone.
    FinishRemoval(*record, NULL, NULL, NULL, &removal);
    // Leftover user data or records still count as finished: only kExitRemovalStopped means that
    // files or folders stayed.
    if (removal.kind != kExitRemovalStopped) ++recovery->report->removals_finished;
  }
  // One work folder that stays does not keep the others.
  return ERROR_SUCCESS;
}

}  // namespace

DWORD RecoverWorkFolders(const wchar_t* target, VoucherRoots roots, UndoUpdateFn undo_update, RecoveryReport* report) {
  ZeroMemory(report, sizeof(*report));
  // A refused path looks to the caller like nothing to recover: success with a zeroed report.
  if (CheckPathShape(target) != kPathAccepted) return ERROR_SUCCESS;
  Recovery recovery = {undo_update, report};
  return ForEachWorkFolder(target, roots, Recover, &recovery, &report->scan);
}

const wchar_t kLeftAsItIs[] =
    L"The folder \"" MESSAGE_ARG0 L"\", which a stopped setup or uninstaller run left, was left as it is: ";
const MessageText kRecoveryMessages[kRecoveryMessageRows] = {
    {kMessageLeftNoAccessLists, MB_ICONWARNING, kSetupCaption,
     {kLeftAsItIs,
      L"its drive keeps no access lists, so it cannot be told whether someone else changed it. Remove it "
      L"by hand once you have checked it."}},
    {kMessageLeftUnvouched, MB_ICONWARNING, kSetupCaption,
     {kLeftAsItIs,
      L"no record that this run can trust vouches for it." MESSAGE_IF L" Its record names these files of yours, which "
      L"may be in it: " MESSAGE_ARG1 L"." MESSAGE_END_IF L" Copy back what you need, then "
      L"remove the folder by hand."}},
};

int LeftoverWarnings(const RecoveryReport& recovered, RunOutcome* warnings) {
  const WorkScan& scan = recovered.scan;
  int count = 0;
  if (scan.no_lists != 0) {
    warnings[count++] = Failure(kExitSuccess, ERROR_SUCCESS, kMessageLeftNoAccessLists, {scan.no_lists_path});
  }
  if (scan.unvouched != 0) {
    // The order matters: the folder fills MESSAGE_ARG0 of the text, the entries MESSAGE_ARG1.
    const wchar_t* const args[] = {scan.unvouched_path, scan.unvouched_entries};
    warnings[count++] = Failure(kExitSuccess, ERROR_SUCCESS, kMessageLeftUnvouched, args);
  }
  return count;
}
