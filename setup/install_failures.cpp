#include "install_failures.h"

#include "bounded_string.h"
#include "payload_check.h"

namespace {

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

// The mismatch of an entry with the list, by the code of the check.
MessageId MismatchOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_INVALID:
      return kMessagePayloadSize;
    case kContentsDifferError:
      return kMessagePayloadContents;
    case ERROR_DIRECTORY:
      return kMessagePayloadKind;
    default:
      return kMessagePayloadMissing;
  }
}

}  // namespace

RunOutcome PayloadListFailure(const wchar_t* payload, DWORD code, const ListProblem& problem, const wchar_t* entry) {
  if (code != ERROR_INVALID_DATA) return Failure(kExitPayload, code, MismatchOf(code), {payload, entry});
  wchar_t line[12] = L"";
  if (problem.line == 0 || FormatUnsigned(line, CountOf(line), problem.line) != kBoundedOk) line[0] = L'\0';
  return Failure(kExitPayload, code, kMessagePayloadDamaged, {payload, line, problem.reason});
}

RunOutcome UpdateFailure(const wchar_t* target, const wchar_t* payload, const UpdateOutcome& outcome) {
  StandardExit kind = ExitOfUpdate(outcome);
  switch (outcome.step) {
    case kUpdateInUse:
    case kUpdateSwap:
      return Failure(kind, outcome.code, kMessageClearingFailed, {target});
    case kUpdateUserEntry:
      return Failure(kind, ERROR_ALREADY_EXISTS, kMessageUserEntry, {target, outcome.path});
    case kUpdatePayload: {
      ListProblem none;
      ZeroMemory(&none, sizeof(none));
      return PayloadListFailure(payload, outcome.code, none, outcome.path);
    }
    default:
      return Failure(kind, outcome.code, kMessageWin32Error, {target});
  }
}
