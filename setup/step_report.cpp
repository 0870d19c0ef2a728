#include "step_report.h"

#include "bounded_string.h"
#include "run_log.h"

namespace {
// Each failure's line, with room for sixteen of them.
const size_t kLinesCapacity = 2 * kMessageCapacity;

HRESULT AppendFailure(wchar_t* out, size_t capacity, const StepFailure& failure) {
  wchar_t code[12];
  HRESULT result = FormatUnsigned(code, CountOf(code), failure.code);
  if (result != kBoundedOk) return result;
  const wchar_t* root = RootName(failure.root);
  const wchar_t* const parts[] = {
      L"\n- ", failure.step, L" ", root, root[0] != L'\0' ? L"\\" : L"",
      failure.detail != NULL ? failure.detail : L"", L": Win32 error code ", code,
  };
  return AppendAll(out, capacity, parts, CountOf(parts));
}
}  // namespace

const wchar_t* RootName(HKEY root) {
  if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
  if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
  if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
  return L"";
}

void NoteStep(StepReport* report, const wchar_t* step, HKEY root, const wchar_t* detail, DWORD code) {
  wchar_t where[kPathCapacity * 2] = {0};
  const wchar_t* const parts[] = {RootName(root), root != NULL ? L"\\" : L"", detail != NULL ? detail : L""};
  // Should the root and the detail not fit together, the detail alone is logged.
  // The log's step names are narrow; these are plain ASCII.
  char name[64] = {0};
  for (size_t i = 0; i + 1 < sizeof(name) && step[i] != L'\0'; ++i) name[i] = (char)step[i];
  LogStep(name, AppendAll(where, CountOf(where), parts, CountOf(parts)) == kBoundedOk ? where : detail, code);
  if (code == ERROR_SUCCESS) return;
  if (report->count < kMaxStepFailures) {
    StepFailure& failure = report->failures[report->count];
    failure.step = step;
    failure.root = root;
    failure.detail = detail;
    failure.code = code;
  }
  ++report->count;
}

RunOutcome StepsFailure(const StepReport& report, const wchar_t* path, BOOL all_users) {
  wchar_t lines[kLinesCapacity] = L"";
  HRESULT result = kBoundedOk;
  int kept = report.count < kMaxStepFailures ? report.count : kMaxStepFailures;
  for (int i = 0; i < kept && result == kBoundedOk; ++i) result = AppendFailure(lines, CountOf(lines), report.failures[i]);
  if (result == kBoundedOk && report.count > kept) result = AppendBounded(lines, CountOf(lines), L"\n- and more");
  // Lines that do not fit are left out; the first name the first failures.
  DWORD code = report.count > 0 ? report.failures[0].code : ERROR_SUCCESS;
  const wchar_t* const args[] = {path, lines};
  return Failure(kExitStepFailed, code, all_users ? kMessageStepsFailed : kMessageStepsFailedForUser, args);
}
