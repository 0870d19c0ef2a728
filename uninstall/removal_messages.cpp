// The uninstaller's messages: a refusal, a stopped run's folder left alone,
// and the end of a removal with what is left and how to finish.
#include "removal_messages.h"

#include "bounded_string.h"
#include "message_box.h"
#include "product_names.h"
#include "run_log.h"

namespace {

const wchar_t kFolderRemains[] = L"Unable to remove the " KESTRELON_PRODUCT L" directory.";
const wchar_t kDone[] = KESTRELON_PRODUCT L" has been uninstalled.";
const wchar_t kLeftForUser[] = L"\" was left in place: it holds files that setup did not install.";
const wchar_t kLeftNoInstallation[] = L"\" was left in place: it is no " KESTRELON_PRODUCT L" installation.";

}  // namespace


RunOutcome ShowRefusal(const Removal& removal) {
  wchar_t text[kMessageCapacity];
  FormatRefusal(text, CountOf(text), L"The folder ", {removal.folder, removal.verdict, &removal.look}, L"\nNothing has been removed: neither the folder nor the registration and shortcuts of "
                KESTRELON_PRODUCT L".");
  ShowMessage(NULL, text, kRemovalCaption, MB_ICONERROR);
  return Outcome(kExitRefusedFolder, removal.look.code);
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

