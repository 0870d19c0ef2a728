#include "recovery.h"

#include "bounded_string.h"
#include "message_box.h"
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
    if (recovery->undo_update(*record) == ERROR_SUCCESS) ++recovery->report->updates_undone;
  } else {
    RemovalReport removal;
    FinishRemoval(*record, NULL, NULL, NULL, &removal);
    if (removal.kind != kExitRemovalStopped) ++recovery->report->removals_finished;
  }
  // One work folder that stays does not keep the others.
  return ERROR_SUCCESS;
}

}  // namespace

DWORD RecoverWorkFolders(const wchar_t* target, VoucherRoots roots, UndoUpdateFn undo_update, RecoveryReport* report) {
  ZeroMemory(report, sizeof(*report));
  if (CheckPathShape(target) != kPathAccepted) return ERROR_SUCCESS;
  Recovery recovery = {undo_update, report};
  return ForEachWorkFolder(target, roots, Recover, &recovery, &report->scan);
}

void TellLeftovers(HWND owner, const RecoveryReport& recovered) {
  const WorkScan& scan = recovered.scan;
  const wchar_t kLeft[] = L"\", which a stopped setup or uninstaller run left, was left as it is: ";
  wchar_t text[kMessageCapacity];
  if (scan.no_lists != 0) {
    const wchar_t* const parts[] = {
        L"The folder \"", scan.no_lists_path, kLeft,
        L"its drive keeps no access lists, so it cannot be told whether someone else changed it. Remove it by hand "
        L"once you have checked it."};
    ComposeInto(text, parts);
    ShowMessage(owner, text, kSetupCaption, MB_ICONWARNING);
  }
  if (scan.unvouched != 0) {
    BOOL entries = scan.unvouched_entries[0] != L'\0';
    const wchar_t* const parts[] = {
        L"The folder \"", scan.unvouched_path, kLeft, L"no record that this run can trust vouches for it.",
        entries ? L" Its record names these files of yours, which may be in it: " : L"", scan.unvouched_entries,
        entries ? L"." : L"", L" Copy back what you need, then remove the folder by hand."};
    ComposeInto(text, parts);
    ShowMessage(owner, text, kSetupCaption, MB_ICONWARNING);
  }
}
