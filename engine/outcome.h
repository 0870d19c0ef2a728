// How a run ended: the kind (the exit code's), the Win32 code, and the
// message the program shows for it, an id with its arguments. A failure is
// made where it happens and logged there; each program turns it into its
// message in one place (its table of texts, keyed by the id), so no text
// becomes a message by mistake and no box is shown from the middle of a
// step.
#pragma once
#include <windows.h>

#include "standard_exit.h"

// The messages of both programs. Each program's table gives the texts of the
// ids it shows; the arguments each takes are named beside it.
enum MessageId {
  kMessageNone = 0,            // nothing to tell
  kMessageWin32Error,          // only the code
  kMessageLockBusy,            // another run kept the lock
  kMessageLockRefused,         // this user may not change the lock's folder
  kMessageLockTaken,           // the entry at the lock's name, its owner
  kMessageLockFailed,          // the lock could not be had: only the code
  kMessageTargetRefused,       // setup: the folder, the guard's reason; another folder may do
  kMessageTargetUnusable,      // setup: the folder, the guard's reason; it could not be looked at
  kMessageRenamableAbove,      // setup: the folder above, who may rename it
  kMessagePayloadDamaged,      // setup: the payload folder, the list's line (or none), the reason
  kMessagePayloadSize,         // setup: the payload folder, the entry whose size differs
  kMessagePayloadContents,     // setup: the payload folder, the entry whose contents differ
  kMessagePayloadKind,         // setup: the payload folder, the entry that is a file for a folder or the other way
  kMessagePayloadMissing,      // setup: the payload folder, the entry missing or not in the list
  kMessageClearingFailed,      // setup: the earlier installation is in use or could not be swapped
  kMessageUserEntry,           // setup: the target, the user's entry in the new version's way
  kMessageStepsFailed,         // setup: the target, the failed steps' lines; all users
  kMessageStepsFailedForUser,  // setup: the same for the current user
  kMessageNoPath,              // setup: no path for the unattended run
  kMessageBothScopes,          // setup: --system-level and --user-level both given
  kMessageNoMemory,            // setup: no memory for the default folder
  kMessageRemovalRefused,      // uninstaller: the folder, the guard's reason
  kMessageNotLocated,          // uninstaller: no installation is registered
  kMessageChanged,             // uninstaller: the installation changed during the questions
  kMessageNoTempFolder,        // uninstaller: the temporary folder's path could not be had
  kMessageNoOwnPath,           // uninstaller: its own path could not be had
  kMessageCopyFailed,          // uninstaller: the copy in the temporary folder could not be made
  kMessageCommandTooLong,      // uninstaller: the copy's command line would not fit
  kMessageStartFailed,         // uninstaller: the copy's command line, which could not be started
  // The end of a removal that ran. The folder when it was left in place for
  // the user's files, or when it is no installation; what is left.
  kMessageRemoved,
  kMessageRemovedUserDataLeft,
  kMessageRemovedShortcutLeft,
  kMessageRemovedRecordsLeft,
  kMessageRemovalFailed,
  kMessageDownloadDamaged,     // bundle: the download is damaged or incomplete
  kMessageOwnFileUnreadable,   // bundle: its own file
  kMessageTempMissing,         // bundle: the temporary folder
  kMessageTempTooSmall,        // bundle: the temporary folder, the megabytes it needs
  kMessageTempFilledUp,        // bundle: the temporary folder
  kMessageUnpackFolderFailed,  // bundle: the temporary folder, in which its folder could not be made
  kMessageUnpackFailed,        // bundle: the folder it unpacks into
  kMessageSetupNotStarted,     // bundle: the folder setup could not be started from
  kMessageLeftNoAccessLists,   // both: a stopped run's folder left on a drive without access lists
  kMessageLeftUnvouched,  // both: a stopped run's folder no trusted record vouches for, the user's entries it names
};

// The arguments' room: each argument ends with its null, and an argument
// that does not fit is cut (the message shows it cut).
const size_t kOutcomeArgsCapacity = 2048;
const int kMaxOutcomeArgs = 4;
// The room of a message's text: the step failures name up to sixteen steps.
const size_t kOutcomeTextCapacity = 2048;

struct RunOutcome {
  StandardExit kind;                   // kExitSuccess, or what failed
  DWORD code;                          // the Win32 code of the step that decided it (ERROR_SUCCESS when none)
  MessageId message;                   // what to tell (kMessageNone: nothing)
  WORD arg_at[kMaxOutcomeArgs];        // where each argument begins in |args| (0: an empty one)
  wchar_t args[kOutcomeArgsCapacity];  // an empty text, then the arguments one after the other
};

// An outcome with no message.
RunOutcome Outcome(StandardExit kind, DWORD code = ERROR_SUCCESS);

// A failure of |kind| with |code|, to be told as |message| with |args| (at
// most kMaxOutcomeArgs; the first is the path it is about, when there is
// one). A failure (not kExitSuccess) is logged here: one line with the
// first argument and the code.
RunOutcome Failure(StandardExit kind, DWORD code, MessageId message, const wchar_t* const* args, int count);
template <size_t N>
inline RunOutcome Failure(StandardExit kind, DWORD code, MessageId message, const wchar_t* const (&args)[N]) {
  static_assert(N <= (size_t)kMaxOutcomeArgs, "too many arguments for a message");
  return Failure(kind, code, message, args, (int)N);
}
inline RunOutcome Failure(StandardExit kind, DWORD code, MessageId message) {
  return Failure(kind, code, message, NULL, 0);
}

// Argument |index| of |outcome|'s message: "" when it has fewer.
const wchar_t* OutcomeArg(const RunOutcome& outcome, int index);

// A message's text is fixed text with marks where the outcome's arguments
// go (an argument is put in as it is: its own characters are never read as
// marks).
#define MESSAGE_ARG0 L"\x01"
#define MESSAGE_ARG1 L"\x02"
#define MESSAGE_ARG2 L"\x03"
#define MESSAGE_CODE L"\x05"  // the outcome's code in decimal
// What lies between these two is left out when the first argument in it is empty.
#define MESSAGE_IF L"\x06"
#define MESSAGE_END_IF L"\x07"

// The text of an outcome told by its code alone, for a program's row of
// an id it has no text of.
extern const wchar_t kWin32ErrorText[];

// The text of one message id in a program's table: its parts one after the
// other (unused ones NULL), so that texts several messages share are kept
// once. A part left out (MESSAGE_IF) lies within one part.
const int kMaxMessageParts = 3;
struct MessageText {
  MessageId id;
  UINT style;
  const wchar_t* caption;
  const wchar_t* parts[kMaxMessageParts];
};

// The text of |text| with |outcome|'s arguments into |out| of |capacity|
// characters (cut when it does not fit, as ComposeText).
void ComposeMessage(const MessageText& text, const RunOutcome& outcome, wchar_t* out, size_t capacity);

// A program's texts: a table of rows, one per id.
struct MessageTable {
  const MessageText* rows;
  size_t count;
};

// All the texts of a program: its tables, searched in turn, and the text
// of an id that none of them has.
struct ProgramMessages {
  const MessageTable* tables;
  size_t count;
  const MessageText* fallback;
};

// The text of |outcome|'s message from the first of |messages|' tables that
// has a row for its id, or from its fallback when none has, into |out| of
// |capacity| characters (cut when it does not fit). Returns the row used.
const MessageText& ComposeOutcome(const RunOutcome& outcome, const ProgramMessages& messages, wchar_t* out,
                                  size_t capacity);

// Shows |outcome|'s message, composed as ComposeOutcome, in a box owned by
// |owner|; nothing for an outcome with none.
void ShowOutcomeFrom(HWND owner, const RunOutcome& outcome, const ProgramMessages& messages);
