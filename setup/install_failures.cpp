// The failures of an installation, each shown in its message box and
// turned into the run's outcome in one place.
#include "install_failures.h"

#include "bounded_string.h"
#include "install.h"
#include "message_box.h"
#include "product_names.h"
#include "progress.h"

namespace {

const wchar_t kErrorCaption[] = L"Error";
const wchar_t kErrorPrefix[] = L"Error. Win32 error code is ";
const wchar_t kNoMemoryForError[] = L"Error. Win32 error code unknown: no memory for the message.";
const wchar_t kClearingFailed[] =
    L"Clearing of target directory failed. " KESTRELON_PRODUCT
    L" is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";
const wchar_t kNothingChanged[] = L"\nNothing has been changed.";
// The 27-character prefix, 10 digits and the terminator.
const size_t kErrorTextCapacity = sizeof(kErrorPrefix) / sizeof(wchar_t) + 10;

// The user's own entry stands where the new version has one.
RunOutcome FailWithUserEntry(HWND owner, const wchar_t* path, const wchar_t* entry) {
  wchar_t text[kMessageCapacity];
  const wchar_t* const parts[] = {
      L"Kestrelon cannot be installed into \"", path, L"\": \"", entry,
      L"\" is not one of the files that setup installed there, and the new version has a file or folder of that "
      L"name.\nNothing has been changed. Move it elsewhere and try again."};
  ComposeInto(text, parts);  // a cut text still names the entry
  return FailWith(owner, text, MB_ICONERROR, kExitUserEntry, ERROR_ALREADY_EXISTS);
}

// The exit code of an update that stopped at |outcome|'s step.
StandardExit ExitOfUpdate(const UpdateOutcome& outcome) {
  switch (outcome.step) {
    case kUpdateInUse:
      return kExitInUse;
    case kUpdateSwap:
      return kExitSwap;
    case kUpdateUserEntry:
      return kExitUserEntry;
    default:
      break;
  }
  if (outcome.code == ERROR_DISK_FULL || outcome.code == ERROR_HANDLE_DISK_FULL) return kExitDiskFull;
  return outcome.step == kUpdateCopy || outcome.step == kUpdateList ? kExitCopy : kExitOther;
}

}  // namespace

RunOutcome Fail(StandardExit kind, DWORD code) {
  ReportProgress(0);
  return Outcome(kind, code);
}

RunOutcome FailWithPlatformError(HWND owner, StandardExit kind, DWORD code) {
  SetLastError(code);
  wchar_t* text = FormatWin32Error();
  ShowMessage(owner, text != NULL ? text : kNoMemoryForError, kErrorCaption, MB_ICONERROR);
  if (text != NULL) HeapFree(GetProcessHeap(), 0, text);
  return Fail(kind, code);
}

RunOutcome FailWith(HWND owner, const wchar_t* text, UINT style, StandardExit kind, DWORD code) {
  ShowMessage(owner, text, kSetupCaption, style);
  return Fail(kind, code);
}

RunOutcome FailWithRefusal(HWND owner, const wchar_t* path, PathVerdict verdict, const FolderLook* look) {
  wchar_t text[kMessageCapacity];
  // A cut text still names the folder and the reason.
  FormatRefusal(text, CountOf(text), L"Kestrelon cannot be installed into ", {path, verdict, look}, verdict == kPathUnreachable || verdict == kPathBadList
                    ? kNothingChanged
                    : L"\nNothing has been changed. Please choose another folder.");
  return FailWith(owner, text, MB_ICONERROR, kExitBadTarget, look != NULL ? look->code : ERROR_SUCCESS);
}

// The payload does not match the list it carries.
RunOutcome FailWithPayloadList(HWND owner, const wchar_t* payload, DWORD code, const ListProblem& problem,
                               const wchar_t* entry) {
  wchar_t text[kMessageCapacity];
  wchar_t line[12] = L"";
  BOOL has_line = problem.line != 0 && FormatUnsigned(line, CountOf(line), problem.line) == kBoundedOk;
  const wchar_t* reason = code == ERROR_FILE_INVALID     ? L"\" has another size than its list gives"
                          : code == kContentsDifferError ? L"\" has other contents than its list gives"
                          : code == ERROR_DIRECTORY      ? L"\" is a file where its list has a folder, or the other way"
                                                         : L"\" is missing, or is not in its list";
  const wchar_t* const damaged[] = {L"The list of the files to install in \"", payload, L"\" is damaged (",
                                    has_line ? L"line " : L"", line, has_line ? L": " : L"",
                                    problem.reason != NULL ? problem.reason : L"", L").", kNothingChanged};
  const wchar_t* const mismatch[] = {L"The files to install in \"", payload, L"\" do not match their list: \"",
                                     entry, reason, L".", kNothingChanged};
  if (code == ERROR_INVALID_DATA) {
    ComposeInto(text, damaged);
  } else {
    ComposeInto(text, mismatch);
  }
  return FailWith(owner, text, MB_ICONERROR, kExitPayload, code);
}

// The message for a failed update: the clearing message when the earlier
// installation is in use or could not be swapped, the code otherwise.
RunOutcome FailUpdate(HWND owner, const wchar_t* target, const wchar_t* payload, const UpdateOutcome& outcome) {
  StandardExit kind = ExitOfUpdate(outcome);
  if (outcome.step == kUpdateInUse || outcome.step == kUpdateSwap) {
    return FailWith(owner, kClearingFailed, MB_OK, kind, outcome.code);
  }
  if (outcome.step == kUpdateUserEntry) return FailWithUserEntry(owner, target, outcome.path);
  if (outcome.step == kUpdatePayload) {
    ListProblem none;
    ZeroMemory(&none, sizeof(none));
    return FailWithPayloadList(owner, payload, outcome.code, none, outcome.path);
  }
  return FailWithPlatformError(owner, kind, outcome.code);
}

wchar_t* FormatWin32Error() {
  DWORD error = GetLastError();
  wchar_t* text =
      static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kErrorTextCapacity * sizeof(wchar_t)));
  if (text == NULL) return NULL;
  wchar_t digits[11];
  const wchar_t* const parts[] = {kErrorPrefix, digits};
  if (FormatUnsigned(digits, CountOf(digits), error) != kBoundedOk ||
      AppendAll(text, kErrorTextCapacity, parts, CountOf(parts)) != kBoundedOk) {
    HeapFree(GetProcessHeap(), 0, text);
    return NULL;
  }
  return text;
}

