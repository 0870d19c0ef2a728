// The uninstaller's messages: a refusal, a stopped run's folder left alone,
// and the end of a removal with what is left and how to finish.
#include "removal_messages.h"

#include "bounded_string.h"
#include "installation_lock.h"
#include "message_box.h"
#include "product_names.h"
#include "recovery.h"
#include "run_log.h"

namespace {

// The folder kept, as the first or the second argument; what is left and
// the code, as the third.
#define FOLDER_KEPT \
  MESSAGE_IF L"\nThe folder \"" MESSAGE_ARG0 L"\" was left in place: it holds files that setup did not " \
  L"install." MESSAGE_END_IF MESSAGE_IF L"\nThe folder \"" MESSAGE_ARG1                                 \
  L"\" was left in place: it is no " KESTRELON_PRODUCT L" installation." MESSAGE_END_IF
#define WHAT_IS_LEFT(what_to_do) \
  MESSAGE_IF L"\n\"" MESSAGE_ARG2 what_to_do L" (Win32 error code " MESSAGE_CODE L")" MESSAGE_END_IF
// The first stage's own failures.
const wchar_t kFirstStageCaption[] = L"Uninstaller";

const wchar_t kRemoved[] = KESTRELON_PRODUCT L" has been uninstalled." FOLDER_KEPT;

const MessageText kCodeOnly = {
    kMessageWin32Error, MB_ICONERROR, kRemovalCaption, {kWin32ErrorText}};

const MessageText kRemovalMessages[] = {
    {kMessageRemovalRefused, MB_ICONERROR, kRemovalCaption,
     {L"The folder \"" MESSAGE_ARG0 L"\": " MESSAGE_ARG1 L".\nNothing has been removed: neither the folder nor the "
      L"registration and shortcuts of " KESTRELON_PRODUCT L"."}},
    {kMessageLockFailed, MB_ICONERROR, kRemovalCaption,
     {L"The installation could not be locked (Win32 error code " MESSAGE_CODE L").\nNothing has been changed."}},
    {kMessageNotLocated, MB_OK, kRemovalCaption,
     {L"A formally installed copy of " KESTRELON_PRODUCT L" could not be located. Now exiting the uninstaller."}},
    {kMessageChanged, MB_ICONERROR, kRemovalCaption,
     {L"The installation changed meanwhile.\nNothing has been removed."}},
    {kMessageNoTempFolder, MB_ICONERROR, kFirstStageCaption, {L"Failed to get the temporary folder path"}},
    {kMessageNoOwnPath, MB_ICONERROR, kFirstStageCaption, {L"Failed to get the current executable path"}},
    {kMessageCopyFailed, MB_ICONERROR, kFirstStageCaption, {L"Failed to copy the executable to the temporary folder"}},
    // The copy's command line holds the paths of the copy, the installed
    // folder and the log, each of at most 259 characters, and has room for
    // all three: this is told only if that ever stops being so.
    {kMessageCommandTooLong, MB_ICONERROR, kFirstStageCaption,
     {L"Failed to start the copy: the installed folder's path is too long for its command line."}},
    // The command line that could not be started is the message.
    {kMessageStartFailed, MB_ICONERROR, kFirstStageCaption, {MESSAGE_ARG0}},
    {kMessageRemoved, MB_OK, kRemovalCaption, {kRemoved}},
    {kMessageRemovedUserDataLeft, MB_ICONWARNING, kRemovalCaption,
     {kRemoved, WHAT_IS_LEFT(L"\" could not be deleted: delete it once the browser is closed.")}},
    {kMessageRemovedShortcutLeft, MB_ICONWARNING, kRemovalCaption,
     {kRemoved, WHAT_IS_LEFT(L"\" could not be deleted: delete it by hand.")}},
    {kMessageRemovedRecordsLeft, MB_ICONWARNING, kRemovalCaption,
     {kRemoved, WHAT_IS_LEFT(L"\" could not be removed, and the uninstaller went with the folder: "
      L"install " KESTRELON_PRODUCT L" again and uninstall it to remove them.")}},
    {kMessageRemovalFailed, MB_ICONERROR, kRemovalCaption,
     {L"Unable to remove the " KESTRELON_PRODUCT L" directory." WHAT_IS_LEFT(
         L"\" could not be removed: run the uninstaller again to finish the removal.")}},
};

constexpr MessageTable kRemovalTables[] = {{kRemovalMessages, CountOf(kRemovalMessages)},
                                           {kLockMessages, kLockMessageRows},
                                           {kRecoveryMessages, kRecoveryMessageRows}};
constexpr ProgramMessages kRemovalTexts = {kRemovalTables, CountOf(kRemovalTables), &kCodeOnly};

// The message of a removal that ran, by how it ended.
MessageId EndMessageOf(StandardExit kind, BOOL file_left) {
  switch (kind) {
    case kExitSuccess:
      return kMessageRemoved;
    case kExitUserDataLeft:
      return kMessageRemovedUserDataLeft;
    case kExitRecordsLeft:
      return file_left ? kMessageRemovedShortcutLeft : kMessageRemovedRecordsLeft;
    default:
      return kMessageRemovalFailed;
  }
}

}  // namespace

RunOutcome RemovalRefusal(const Removal& removal) {
  return RefusalFailure(kExitRefusedFolder, kMessageRemovalRefused, {removal.folder, removal.verdict, &removal.look});
}

const MessageText& ComposeRemovalMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  return ComposeOutcome(outcome, kRemovalTexts, out, capacity);
}

const RunOutcome& ShowOutcome(const RunOutcome& outcome) {
  ShowOutcomeFrom(NULL, outcome, kRemovalTexts);
  return outcome;
}

RunOutcome RemovalEnd(const Removal& removal, const RunOutcome& outcome, const RemovalReport& report) {
  // A shortcut left is a file the records no longer lead to: only the user
  // can delete it. Records left still name the folder, for the next run.
  MessageId message = EndMessageOf(outcome.kind, GetFileAttributesW(report.left) != INVALID_FILE_ATTRIBUTES);
  BOOL no_installation = removal.verdict == kPathNotInstallation;
  BOOL kept =
      message != kMessageRemovalFailed && (no_installation || (!report.folder_gone && removal.folder[0] != L'\0'));
  if (kept) LogStep("folder left", removal.folder, removal.look.survey.owned.users.count > 0);
  // What is left when nothing could be removed is the folder itself.
  BOOL tells_left = outcome.kind != kExitSuccess && outcome.kind != kExitInUse;
  const wchar_t* const args[] = {kept && !no_installation ? removal.folder : L"",
                                 kept && no_installation ? removal.folder : L"", tells_left ? report.left : L""};
  return Failure(outcome.kind, outcome.code, message, args);
}
