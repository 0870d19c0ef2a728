/*
 * Turns the bundle's outcomes into the text and icon of a message box. The rows are found by
 * message id through the table of tables that ComposeBundleMessage and ShowOutcome both hand to
 * the shared outcome code, so the composed text and the shown one come from the same rows.
 */
#include "bundle_messages.h"

#include "bounded_string.h"

namespace {

const wchar_t kCaption[] = L"Kestrelon Setup";
const wchar_t kNothingInstalled[] = L"\n\nNothing has been installed. Win32 error code is " MESSAGE_CODE L".";
// Begins with a space because it continues the paragraph of the row's first piece, where
// kNothingInstalled opens a new one.
const wchar_t kFreeSomeSpace[] = L" Nothing has been installed.\n\nFree some space on it, then run it again.";

const MessageText kCodeOnly = {
    kMessageWin32Error, MB_ICONERROR, kCaption, {L"Kestrelon setup failed.", kNothingInstalled}};

// The argument marks follow the order in which bundle_run.cpp passes them to Failure: for
// kMessageTempTooSmall first the folder, then the megabytes.
const MessageText kBundleMessages[] = {
    {kMessageDownloadDamaged, MB_ICONERROR, kCaption,
     {L"This Kestrelon download is damaged or incomplete, so nothing has been installed.\n\n"
      L"Download it again, then run the new file."}},
    {kMessageOwnFileUnreadable, MB_ICONERROR, kCaption,
     {L"Kestrelon setup cannot read its own file " MESSAGE_ARG0, kNothingInstalled}},
    {kMessageTempMissing, MB_ICONERROR, kCaption,
     {L"The temporary folder " MESSAGE_ARG0 L" is missing or cannot be opened, so Kestrelon setup cannot be unpacked. "
      L"Nothing has been installed.\n\nMake sure that the folder that the TEMP variable names exists, then run it "
      L"again."}},
    {kMessageTempTooSmall, MB_ICONERROR, kCaption,
     {L"The disk that holds the temporary folder " MESSAGE_ARG0 L" has not enough free space to unpack Kestrelon "
      L"setup: it needs " MESSAGE_ARG1 L" MB.",
      kFreeSomeSpace}},
    {kMessageTempFilledUp, MB_ICONERROR, kCaption,
     {L"The disk that holds the temporary folder " MESSAGE_ARG0 L" filled up while Kestrelon setup was unpacked.",
      kFreeSomeSpace}},
    {kMessageUnpackFolderFailed, MB_ICONERROR, kCaption,
     {L"Kestrelon setup cannot make its folder in " MESSAGE_ARG0, kNothingInstalled}},
    {kMessageUnpackFailed, MB_ICONERROR, kCaption,
     {L"Kestrelon setup could not be unpacked into " MESSAGE_ARG0, kNothingInstalled}},
    {kMessageSetupNotStarted, MB_ICONERROR, kCaption,
     {L"Kestrelon setup could not be started from " MESSAGE_ARG0, kNothingInstalled}},
};

constexpr MessageTable kBundleTables[] = {{kBundleMessages, CountOf(kBundleMessages)}};
constexpr ProgramMessages kBundleTexts = {kBundleTables, CountOf(kBundleTables), &kCodeOnly};

}  // namespace

const MessageText& ComposeBundleMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity) {
  return ComposeOutcome(outcome, kBundleTexts, out, capacity);
}

// Returns the caller's own object, not a copy. RunBundle passes a temporary in one place, which
// works because it returns the outcome by value in the same statement.
const RunOutcome& ShowOutcome(const RunOutcome& outcome) {
  ShowOutcomeFrom(NULL, outcome, kBundleTexts);
  return outcome;
}
