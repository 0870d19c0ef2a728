#include "first_stage.h"

#include "bounded_string.h"
#include "handles.h"
#include "product_names.h"
#include "system_library.h"

namespace {

const wchar_t kEventPrefix[] = L"Local\\" KESTRELON_PRODUCT L"RemovalDone.";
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

BOOL MakeEventName(DWORD process_id, wchar_t* out) {
  wchar_t digits[12];
  return FormatUnsigned(digits, CountOf(digits), process_id) == kBoundedOk &&
         CopyBounded(out, kEventNameCapacity, kEventPrefix) == kBoundedOk &&
         AppendBounded(out, kEventNameCapacity, digits) == kBoundedOk;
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

HANDLE CreateRemovalDoneEvent() {
  wchar_t name[kEventNameCapacity];
  if (!MakeEventName(GetCurrentProcessId(), name)) return NULL;
  return CreateEventW(NULL, TRUE, FALSE, name);
}

BOOL FindWaitingFirstStage(WaitingFirstStage* out) {
  out->done = NULL;
  out->process = NULL;
  DWORD parent = ParentProcessId();
  wchar_t name[kEventNameCapacity];
  if (parent == 0 || !MakeEventName(parent, name)) return FALSE;
  out->done = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (out->done != NULL) out->process = OpenProcess(SYNCHRONIZE, FALSE, parent);
  if (out->done != NULL && out->process != NULL) return TRUE;
  CloseFirstStage(out);
  return FALSE;
}

void ReleaseFirstStage(WaitingFirstStage* stage) {
  if (stage->done != NULL && SetEvent(stage->done)) WaitForSingleObject(stage->process, kFirstStageEndWaitMs);
  CloseFirstStage(stage);
}

void CloseFirstStage(WaitingFirstStage* stage) {
  CloseHandleAndReset(&stage->done);
  CloseHandleAndReset(&stage->process);
}
