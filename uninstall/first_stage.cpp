#include "first_stage.h"

#include "handles.h"
#include "system_library.h"

namespace {

// How long the copy waits for the first stage to end after the signal.
const DWORD kFirstStageEndWaitMs = 30000;

// The layout of PROCESS_BASIC_INFORMATION: six pointer-sized fields on both
// 32- and 64-bit Windows.
struct BasicInformation {
  ULONG_PTR exit_status;
  ULONG_PTR peb;
  ULONG_PTR affinity;
  ULONG_PTR priority;
  ULONG_PTR process_id;
  ULONG_PTR parent_process_id;
};
typedef LONG(WINAPI* QueryInformationProcessFn)(HANDLE, int, void*, ULONG, ULONG*);

// What the copy tells the first stage of how it ended: the kind and the
// code. Its message was the copy's to show.
struct SharedOutcome {
  StandardExit kind;
  DWORD code;
};

// Copies |outcome|'s kind and code into or out of the shared memory |memory|.
BOOL CopyOutcome(HANDLE memory, DWORD access, RunOutcome* outcome, BOOL write) {
  SharedOutcome* view = static_cast<SharedOutcome*>(MapViewOfFile(memory, access, 0, 0, sizeof(SharedOutcome)));
  if (view == NULL) return FALSE;
  if (write) {
    view->kind = outcome->kind;
    view->code = outcome->code;
  } else {
    *outcome = Outcome(view->kind, view->code);
  }
  UnmapViewOfFile(view);
  return TRUE;
}

// The basic information of |process|; FALSE when it cannot be had.
BOOL ProcessInformation(HANDLE process, BasicInformation* information) {
  QueryInformationProcessFn query =
      LibraryFunction<QueryInformationProcessFn>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  ZeroMemory(information, sizeof(*information));
  return query != NULL && query(process, 0, information, sizeof(*information), NULL) == 0;
}

}  // namespace

void CreateRemovalSignal(FirstStageHandles* out) {
  SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
  out->done = CreateEventW(&inherited, TRUE, FALSE, NULL);
  out->outcome = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0, sizeof(SharedOutcome), NULL);
  out->process = NULL;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &out->process, SYNCHRONIZE |
                       PROCESS_QUERY_INFORMATION, TRUE, 0)) {
    out->process = NULL;
  }
  // Until the copy writes its own, the outcome is a failure.
  RunOutcome unknown = Outcome(kExitOther, ERROR_INVALID_DATA);
  if (out->done == NULL || out->process == NULL || out->outcome == NULL ||
      !CopyOutcome(out->outcome, FILE_MAP_WRITE, &unknown, TRUE)) {
    CloseFirstStageHandles(out);
  }
}

RunOutcome SignalledOutcome(const FirstStageHandles& signal) {
  RunOutcome outcome = Outcome(kExitOther, ERROR_INVALID_DATA);
  if (!CopyOutcome(signal.outcome, FILE_MAP_READ, &outcome, FALSE)) outcome = Outcome(kExitOther, GetLastError());
  return outcome;
}

void CloseFirstStageHandles(FirstStageHandles* handles) {
  CloseHandleAndReset(&handles->done);
  CloseHandleAndReset(&handles->outcome);
  CloseHandleAndReset(&handles->process);
}

BOOL FindWaitingFirstStage(const FirstStageHandles& given, FirstStageHandles* out) {
  out->done = NULL;
  out->outcome = NULL;
  out->process = NULL;
  if (given.done == NULL || given.outcome == NULL || given.process == NULL) return FALSE;
  // The values are this process's handles only if the first stage passed
  // them: the process handle must be this process's parent.
  BasicInformation self, first_stage;
  RunOutcome probe;
  if (!ProcessInformation(GetCurrentProcess(), &self) || !ProcessInformation(given.process, &first_stage) ||
      first_stage.process_id == 0 || first_stage.process_id != self.parent_process_id ||
      !CopyOutcome(given.outcome, FILE_MAP_WRITE, &probe, FALSE) || !ResetEvent(given.done)) {
    return FALSE;
  }
  *out = given;
  return TRUE;
}

void ReleaseFirstStage(FirstStageHandles* stage, const RunOutcome& outcome) {
  RunOutcome left = outcome;
  if (stage->done != NULL && CopyOutcome(stage->outcome, FILE_MAP_WRITE, &left, TRUE) && SetEvent(stage->done)) {
    WaitForSingleObject(stage->process, kFirstStageEndWaitMs);
  }
  CloseFirstStageHandles(stage);
}
