#include "setup_messages.h"

#include "bounded_string.h"
#include "installation_lock.h"
#include "product_names.h"
#include "recovery.h"

namespace {

const wchar_t kNothingChanged[] = L"\nNothing has been changed.";
const wchar_t kCannotInstallInto[] = KESTRELON_PRODUCT L" cannot be installed into \"" MESSAGE_ARG0 L"\": ";
const wchar_t kDoNotMatch[] = L"The files to install in \"" MESSAGE_ARG0 L"\" do not match their list: \"" MESSAGE_ARG1;
const wchar_t kStepsFailed[] =
    L"Kestrelon has been installed into \"" MESSAGE_ARG0 L"\", but these of the chosen steps failed:" MESSAGE_ARG1
    L"\nThe installed files stay installed. ";
const wchar_t kCommandCaption[] = L"Kestrelon Setup";

const MessageText kWin32Error = {
    kMessageWin32Error, MB_ICONERROR, L"Error", {kWin32ErrorText}};

const MessageText kSetupMessages[] = {
    {kMessageTargetRefused, MB_ICONERROR, kSetupCaption,
     {kCannotInstallInto, MESSAGE_ARG1 L".\nNothing has been changed. Please choose another folder."}},
    {kMessageTargetUnusable, MB_ICONERROR, kSetupCaption, {kCannotInstallInto, MESSAGE_ARG1 L".", kNothingChanged}},
    {kMessageRenamableAbove, MB_ICONERROR, kSetupCaption,
     {L"Others may rename or replace the folder \"" MESSAGE_ARG0 L"\" (" MESSAGE_ARG1 L" may), so they could swap the "
      L"program that all users start.\nNothing has been changed. Protect that folder "
      L"so that only Administrators and SYSTEM may change it, or install into Program Files."}},
    {kMessagePayloadDamaged, MB_ICONERROR, kSetupCaption,
     {L"The list of the files to install in "
      L"\"" MESSAGE_ARG0 L"\" is damaged (" MESSAGE_IF L"line " MESSAGE_ARG1 L": " MESSAGE_END_IF MESSAGE_ARG2 L").",
      kNothingChanged}},
    {kMessagePayloadSize, MB_ICONERROR, kSetupCaption,
     {kDoNotMatch, L"\" has another size than its list gives.", kNothingChanged}},
    {kMessagePayloadContents, MB_ICONERROR, kSetupCaption,
     {kDoNotMatch, L"\" has other contents than its list gives.", kNothingChanged}},
    {kMessagePayloadKind, MB_ICONERROR, kSetupCaption,
     {kDoNotMatch, L"\" is a file where its list has a folder, or the other way.", kNothingChanged}},
    {kMessagePayloadMissing, MB_ICONERROR, kSetupCaption,
     {kDoNotMatch, L"\" is missing, or is not in its list.", kNothingChanged}},
    {kMessageClearingFailed, MB_OK, kSetupCaption,
     {L"Clearing of target directory "
      L"failed. " KESTRELON_PRODUCT L" is likely running or a file permission issue is occurring.\n"
      L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again."}},
    {kMessageUserEntry, MB_ICONERROR, kSetupCaption,
     {kCannotInstallInto,
      L"\"" MESSAGE_ARG1 L"\" is not one of the files that setup installed there, and the new version has a file or "
      L"folder of that name.\nNothing has been changed. Move it elsewhere and try again."}},
    {kMessageStepsFailed, MB_ICONWARNING, kSetupCaption,
     {kStepsFailed,
      L"Run setup again with the rights that these steps need, for example as an administrator, or "
      L"choose the installation for the current user."}},
    // An installation for the current user already is one: only the rights
    // or what stood in the way can change.
    {kMessageStepsFailedForUser, MB_ICONWARNING, kSetupCaption,
     {kStepsFailed,
      L"Put right what refused them and run setup again (records under HKEY_LOCAL_MACHINE need an "
      L"administrator)."}},
    {kMessageNoPath, MB_ICONERROR, kCommandCaption,
     {L"Failed to specify a valid path for unattended mode. Please provide a valid path and try again."}},
    {kMessageBothScopes, MB_ICONERROR, kCommandCaption,
     {L"--system-level and --user-level exclude each other: give one of them.", kNothingChanged}},
    {kMessageNoMemory, MB_ICONERROR, kCommandCaption, {L"Failed to allocate memory."}},
};

constexpr MessageTable kSetupTables[] = {{kSetupMessages, CountOf(kSetupMessages)},
                                         {kLockMessages, kLockMessageRows},
                                         {kRecoveryMessages, kRecoveryMessageRows}};
// An id that setup has no text of (a lock that failed for another reason) is
// told by its code, as the platform's own errors are.
constexpr ProgramMessages kSetupTexts = {kSetupTables, CountOf(kSetupTables), &kWin32Error};

}  // namespace

const MessageText& ComposeSetupMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  return ComposeOutcome(outcome, kSetupTexts, out, capacity);
}

const RunOutcome& ShowOutcome(HWND owner, const RunOutcome& outcome) {
  ShowOutcomeFrom(owner, outcome, kSetupTexts);
  return outcome;
}
