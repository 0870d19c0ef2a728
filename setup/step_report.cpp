#include "step_report.h"

#include "bounded_string.h"
#include "run_log.h"

namespace {
const wchar_t kLead[] = L"Kestrelon has been installed into \"";
const wchar_t kLeadEnd[] = L"\", but these of the chosen steps failed:";
const char kTail[] =
    "\nThe installed files stay installed. Run setup again with the rights that these steps need, for "
    "example as an administrator, or choose the installation for the current user.";
// An installation for the current user already is one: only the rights or
// what stood in the way can change.
const char kUsersTail[] =
    "\nThe installed files stay installed. Put right what refused them and run setup again (records under "
    "HKEY_LOCAL_MACHINE need an administrator).";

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

HRESULT FormatStepFailures(const StepReport& report, const wchar_t* path, BOOL all_users, wchar_t* out,
                           size_t capacity) {
  const wchar_t* const lead[] = {kLead, path, kLeadEnd};
  HRESULT result = CopyBounded(out, capacity, L"");
  if (result == kBoundedOk) result = AppendAll(out, capacity, lead, CountOf(lead));
  int kept = report.count < kMaxStepFailures ? report.count : kMaxStepFailures;
  for (int i = 0; i < kept && result == kBoundedOk; ++i) result = AppendFailure(out, capacity, report.failures[i]);
  if (result == kBoundedOk && report.count > kept) result = AppendBounded(out, capacity, L"\n- and more");
  if (result == kBoundedOk) result = AppendAscii(out, capacity, all_users ? kTail : kUsersTail);
  return result;
}
