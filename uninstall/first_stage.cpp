#include "first_stage.h"

#include "bounded_string.h"
#include "handles.h"
#include "product_names.h"
#include "system_library.h"

namespace {

const wchar_t kEventPrefix[] = L"Local\\" KESTRELON_PRODUCT L"RemovalDone.";
const wchar_t kOutcomePrefix[] = L"Local\\" KESTRELON_PRODUCT L"RemovalOutcome.";
const size_t kEventNameCapacity = 64;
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

BOOL MakeName(const wchar_t* prefix, DWORD process_id, wchar_t* out) {
  wchar_t digits[12];
  return FormatUnsigned(digits, CountOf(digits), process_id) == kBoundedOk &&
         CopyBounded(out, kEventNameCapacity, prefix) == kBoundedOk &&
         AppendBounded(out, kEventNameCapacity, digits) == kBoundedOk;
}

// Copies |outcome| into or out of the shared memory |memory|.
BOOL CopyOutcome(HANDLE memory, DWORD access, RunOutcome* outcome, BOOL write) {
  RunOutcome* view = static_cast<RunOutcome*>(MapViewOfFile(memory, access, 0, 0, sizeof(RunOutcome)));
  if (view == NULL) return FALSE;
  if (write) *view = *outcome;
  else *outcome = *view;
  UnmapViewOfFile(view);
  return TRUE;
}

DWORD ParentProcessId() {
  QueryInformationProcessFn query =
      LibraryFunction<QueryInformationProcessFn>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  BasicInformation information;
  ZeroMemory(&information, sizeof(information));
  if (query == NULL || query(GetCurrentProcess(), 0, &information, sizeof(information), NULL) != 0) return 0;
  return (DWORD)information.parent_process_id;
}

}  // namespace

void CreateRemovalSignal(RemovalSignal* out) {
  wchar_t name[kEventNameCapacity], memory[kEventNameCapacity];
  out->done = NULL;
  out->outcome = NULL;
  if (!MakeName(kEventPrefix, GetCurrentProcessId(), name) ||
      !MakeName(kOutcomePrefix, GetCurrentProcessId(), memory)) {
    return;
  }
  // Objects of these names made first by another program are not ours.
  SetLastError(ERROR_SUCCESS);
  out->done = CreateEventW(NULL, TRUE, FALSE, name);
  BOOL fresh = out->done != NULL && GetLastError() != ERROR_ALREADY_EXISTS;
  SetLastError(ERROR_SUCCESS);
  if (fresh) out->outcome = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(RunOutcome), memory);
  fresh = fresh && out->outcome != NULL && GetLastError() != ERROR_ALREADY_EXISTS;
  // Until the copy writes its own, the outcome is a failure.
  RunOutcome unknown = Outcome(kExitOther, ERROR_INVALID_DATA);
  if (!fresh || !CopyOutcome(out->outcome, FILE_MAP_WRITE, &unknown, TRUE)) CloseRemovalSignal(out);
}

RunOutcome SignalledOutcome(const RemovalSignal& signal) {
  RunOutcome outcome = Outcome(kExitOther, ERROR_INVALID_DATA);
  if (!CopyOutcome(signal.outcome, FILE_MAP_READ, &outcome, FALSE)) outcome = Outcome(kExitOther, GetLastError());
  return outcome;
}

void CloseRemovalSignal(RemovalSignal* signal) {
  CloseHandleAndReset(&signal->done);
  CloseHandleAndReset(&signal->outcome);
}

BOOL FindWaitingFirstStage(WaitingFirstStage* out) {
  out->done = NULL;
  out->outcome = NULL;
  out->process = NULL;
  DWORD parent = ParentProcessId();
  wchar_t name[kEventNameCapacity], memory[kEventNameCapacity];
  if (parent == 0 || !MakeName(kEventPrefix, parent, name) || !MakeName(kOutcomePrefix, parent, memory)) return FALSE;
  out->done = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (out->done != NULL) out->outcome = OpenFileMappingW(FILE_MAP_WRITE, FALSE, memory);
  if (out->outcome != NULL) out->process = OpenProcess(SYNCHRONIZE, FALSE, parent);
  if (out->process != NULL) return TRUE;
  CloseFirstStage(out);
  return FALSE;
}

void ReleaseFirstStage(WaitingFirstStage* stage, const RunOutcome& outcome) {
  RunOutcome left = outcome;
  if (stage->done != NULL && CopyOutcome(stage->outcome, FILE_MAP_WRITE, &left, TRUE) && SetEvent(stage->done)) {
    WaitForSingleObject(stage->process, kFirstStageEndWaitMs);
  }
  CloseFirstStage(stage);
}

void CloseFirstStage(WaitingFirstStage* stage) {
  CloseHandleAndReset(&stage->done);
  CloseHandleAndReset(&stage->outcome);
  CloseHandleAndReset(&stage->process);
}
