#include "setup_messages.h"

#include "bounded_string.h"
#include "installation_lock.h"
#include "product_names.h"

namespace {

#define NOTHING_CHANGED L"\nNothing has been changed."
#define CANNOT_INSTALL_INTO KESTRELON_PRODUCT L" cannot be installed into \"" MESSAGE_ARG0 L"\": "
#define DO_NOT_MATCH L"The files to install in \"" MESSAGE_ARG0 L"\" do not match their list: \"" MESSAGE_ARG1
#define STEPS_FAILED L"Kestrelon has been installed into \"" MESSAGE_ARG0 L"\", but these of the chosen steps failed:" MESSAGE_ARG1
const wchar_t kCommandCaption[] = L"Kestrelon Setup";

const MessageText kWin32Error = {kMessageWin32Error, MB_ICONERROR, L"Error", L"Error. Win32 error code is " MESSAGE_CODE};

const MessageText kSetupMessages[] = {
    {kMessageTargetRefused, MB_ICONERROR, kSetupCaption,
     CANNOT_INSTALL_INTO MESSAGE_ARG1 L"." NOTHING_CHANGED L" Please choose another folder."},
    {kMessageTargetUnusable, MB_ICONERROR, kSetupCaption, CANNOT_INSTALL_INTO MESSAGE_ARG1 L"." NOTHING_CHANGED},
    {kMessageRenamableAbove, MB_ICONERROR, kSetupCaption,
     L"Others may rename or replace the folder \"" MESSAGE_ARG0 L"\" (" MESSAGE_ARG1
     L" may), so they could swap the program that all users start." NOTHING_CHANGED
     L" Protect that folder so that only Administrators and SYSTEM may change it, or install into Program Files."},
    {kMessagePayloadDamaged, MB_ICONERROR, kSetupCaption,
     L"The list of the files to install in \"" MESSAGE_ARG0 L"\" is damaged (" MESSAGE_IF L"line " MESSAGE_ARG1
     L": " MESSAGE_END_IF MESSAGE_ARG2 L")." NOTHING_CHANGED},
    {kMessagePayloadSize, MB_ICONERROR, kSetupCaption,
     DO_NOT_MATCH L"\" has another size than its list gives." NOTHING_CHANGED},
    {kMessagePayloadContents, MB_ICONERROR, kSetupCaption,
     DO_NOT_MATCH L"\" has other contents than its list gives." NOTHING_CHANGED},
    {kMessagePayloadKind, MB_ICONERROR, kSetupCaption,
     DO_NOT_MATCH L"\" is a file where its list has a folder, or the other way." NOTHING_CHANGED},
    {kMessagePayloadMissing, MB_ICONERROR, kSetupCaption,
     DO_NOT_MATCH L"\" is missing, or is not in its list." NOTHING_CHANGED},
    {kMessageClearingFailed, MB_OK, kSetupCaption,
     L"Clearing of target directory failed. " KESTRELON_PRODUCT
     L" is likely running or a file permission issue is occurring.\n"
     L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again."},
    {kMessageUserEntry, MB_ICONERROR, kSetupCaption,
     CANNOT_INSTALL_INTO L"\"" MESSAGE_ARG1
     L"\" is not one of the files that setup installed there, and the new version has a file or folder of that "
     L"name." NOTHING_CHANGED L" Move it elsewhere and try again."},
    {kMessageStepsFailed, MB_ICONWARNING, kSetupCaption,
     STEPS_FAILED L"\nThe installed files stay installed. Run setup again with the rights that these steps need, for "
     L"example as an administrator, or choose the installation for the current user."},
    // An installation for the current user already is one: only the rights
    // or what stood in the way can change.
    {kMessageStepsFailedForUser, MB_ICONWARNING, kSetupCaption,
     STEPS_FAILED L"\nThe installed files stay installed. Put right what refused them and run setup again (records "
     L"under HKEY_LOCAL_MACHINE need an administrator)."},
    {kMessageNoPath, MB_ICONERROR, kCommandCaption,
     L"Failed to specify a valid path for unattended mode. Please provide a valid path and try again."},
    {kMessageBothScopes, MB_ICONERROR, kCommandCaption,
     L"--system-level and --user-level exclude each other: give one of them." NOTHING_CHANGED},
    {kMessageNoMemory, MB_ICONERROR, kCommandCaption, L"Failed to allocate memory."},
};

constexpr MessageTable kSetupTables[] = {{kSetupMessages, CountOf(kSetupMessages)}, {kLockMessages, kLockMessageRows}};
// An id that setup has no text of (a lock that failed for another reason) is
// told by its code, as the platform's own errors are.
constexpr ProgramMessages kSetupTexts = {kSetupTables, CountOf(kSetupTables), &kWin32Error};

}  // namespace

const MessageText& ComposeSetupMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  return ComposeOutcome(outcome, kSetupTexts, out, capacity);
}

void ShowOutcome(HWND owner, const RunOutcome& outcome) { ShowOutcomeFrom(owner, outcome, kSetupTexts); }
