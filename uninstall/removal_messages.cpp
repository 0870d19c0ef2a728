// The uninstaller's messages: a refusal, a stopped run's folder left alone,
// and the end of a removal with what is left and how to finish.
#include "removal_messages.h"

#include "bounded_string.h"
#include "installation_lock.h"
#include "message_box.h"
#include "product_names.h"
#include "run_log.h"

namespace {

const wchar_t kFolderRemains[] = L"Unable to remove the " KESTRELON_PRODUCT L" directory.";
const wchar_t kDone[] = KESTRELON_PRODUCT L" has been uninstalled.";
const wchar_t kLeftForUser[] = L"\" was left in place: it holds files that setup did not install.";
const wchar_t kLeftNoInstallation[] = L"\" was left in place: it is no " KESTRELON_PRODUCT L" installation.";
// The first stage's own failures.
const wchar_t kFirstStageCaption[] = L"Uninstaller";

const MessageText kCodeOnly = {kMessageWin32Error, MB_ICONERROR, kRemovalCaption,
                               L"Error. Win32 error code is " MESSAGE_CODE};

const MessageText kRemovalMessages[] = {
    {kMessageRemovalRefused, MB_ICONERROR, kRemovalCaption,
     L"The folder \"" MESSAGE_ARG0 L"\": " MESSAGE_ARG1
     L".\nNothing has been removed: neither the folder nor the registration and shortcuts of " KESTRELON_PRODUCT
     L"."},
    {kMessageLockFailed, MB_ICONERROR, kRemovalCaption,
     L"The installation could not be locked (Win32 error code " MESSAGE_CODE L").\nNothing has been changed."},
    {kMessageNotLocated, MB_OK, kRemovalCaption,
     L"A formally installed copy of " KESTRELON_PRODUCT L" could not be located. Now exiting the uninstaller."},
    {kMessageChanged, MB_ICONERROR, kRemovalCaption,
     L"The installation changed meanwhile.\nNothing has been removed."},
    {kMessageNoTempFolder, MB_ICONERROR, kFirstStageCaption, L"Failed to get the temporary folder path"},
    {kMessageNoOwnPath, MB_ICONERROR, kFirstStageCaption, L"Failed to get the current executable path"},
    {kMessageCopyFailed, MB_ICONERROR, kFirstStageCaption, L"Failed to copy the executable to the temporary folder"},
    // The copy's command line holds the paths of the copy, the installed
    // folder and the log, each of at most 259 characters, and has room for
    // all three: this is told only if that ever stops being so.
    {kMessageCommandTooLong, MB_ICONERROR, kFirstStageCaption,
     L"Failed to start the copy: the installed folder's path is too long for its command line."},
    // The command line that could not be started is the message.
    {kMessageStartFailed, MB_ICONERROR, kFirstStageCaption, MESSAGE_ARG0},
};

constexpr MessageTable kRemovalTables[] = {{kRemovalMessages, CountOf(kRemovalMessages)},
                                       {kLockMessages, kLockMessageRows}};
constexpr ProgramMessages kRemovalTexts = {kRemovalTables, CountOf(kRemovalTables), &kCodeOnly};

}  // namespace

RunOutcome RemovalRefusal(const Removal& removal) {
  return RefusalFailure(kExitRefusedFolder, kMessageRemovalRefused, {removal.folder, removal.verdict, &removal.look});
}

const MessageText& ComposeRemovalMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  return ComposeOutcome(outcome, kRemovalTexts, out, capacity);
}

void ShowOutcome(const RunOutcome& outcome) {
  ShowOutcomeFrom(NULL, outcome, kRemovalTexts);
}

// The message of a removal that ran: done, done with what is left and how to
// finish, or failed.
void ShowEnd(const Removal& removal, const RunOutcome& outcome, const RemovalReport& report) {
  wchar_t code[12] = L"", text[kMessageCapacity];
  if (FormatUnsigned(code, CountOf(code), outcome.code) != kBoundedOk) code[0] = L'\0';
  BOOL done = outcome.kind == kExitSuccess || outcome.kind == kExitUserDataLeft || outcome.kind == kExitRecordsLeft;
  const wchar_t* kept = removal.verdict == kPathNotInstallation ? kLeftNoInstallation
                        : !report.folder_gone && removal.folder[0] != L'\0' ? kLeftForUser
                                                                            : NULL;
  // A shortcut left is a file the records no longer lead to: only the user
  // can delete it. Records left still name the folder, for the next run.
  BOOL file_left = GetFileAttributesW(report.left) != INVALID_FILE_ATTRIBUTES;
  const wchar_t* finish = outcome.kind == kExitUserDataLeft
                              ? L"\" could not be deleted: delete it once the browser is closed."
                          : outcome.kind == kExitRecordsLeft && file_left
                              ? L"\" could not be deleted: delete it by hand."
                          : outcome.kind == kExitRecordsLeft
                              ? L"\" could not be removed, and the uninstaller went with the folder: install "
                                L"Kestrelon again and uninstall it to remove them."
                              : L"\" could not be removed: run the uninstaller again to finish the removal.";
  BOOL tells_left = outcome.kind != kExitSuccess && outcome.kind != kExitInUse && report.left[0] != L'\0';
  const wchar_t* const parts[] = {
      done ? kDone : kFolderRemains,
      done && kept != NULL ? L"\nThe folder \"" : L"", done && kept != NULL ? removal.folder : L"",
      done && kept != NULL ? kept : L"",
      tells_left ? L"\n\"" : L"", tells_left ? report.left : L"", tells_left ? finish : L"",
      tells_left ? L" (Win32 error code " : L"", tells_left ? code : L"", tells_left ? L")" : L""};
  ComposeInto(text, parts);  // a cut text still names the folder
  if (done && kept != NULL) LogStep("folder left", removal.folder, removal.look.survey.owned.users.count > 0);
  ShowMessage(NULL, text, kRemovalCaption, outcome.kind == kExitSuccess ? MB_OK : done ? MB_ICONWARNING : MB_ICONERROR);
}

