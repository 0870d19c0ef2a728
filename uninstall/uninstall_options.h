// The uninstaller's command line.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// The handles a silent first stage passes to its copy by inheritance: the
// event by which the copy says the removal is done, the shared memory for its
// outcome, and the first stage itself. All NULL when none were passed.
struct FirstStageHandles {
  HANDLE done;
  HANDLE outcome;
  HANDLE process;
};

struct UninstallOptions {
  int payload;           // --payload: this process is the copy that removes
  int silent;            // --silent: no message box; uninstall without asking
  int delete_user_data;  // --delete-user-data: with --silent, the user data goes too
  int standard_exit_codes;  // --standard-exit-codes: 0 on success, a code of its own for each failure
  const wchar_t* log;    // the first --log= value, pointing into |argv|, or NULL
  // The folder of the installation whose uninstaller the first stage is,
  // passed to the copy; empty when the copy was started by hand (it then
  // finds the installation through its registration).
  PathBuffer folder;
  // The copy: the handle values its first stage passed with --first-stage=.
  FirstStageHandles first_stage;
};

// The switch that carries the installed folder to the copy, in hexadecimal
// UTF-16 units, a form that no other switch's substring test can see in.
const wchar_t kFolderOption[] = L"--installed-folder=";

// The switch that carries the first stage's inherited handles to the copy:
// three values of sixteen hexadecimal digits each.
const wchar_t kFirstStageOption[] = L"--first-stage=";

// Reads |argv| from element 1 on (element 0, the program path, is never
// looked at). "--payload", "--silent", "--delete-user-data" and
// "--standard-exit-codes" count when an
// argument holds them anywhere, case-sensitively; "--log=" and
// "--installed-folder=" count in an argument that begins with them and has
// a value (a folder whose hexadecimal form is malformed is not taken), and
// so does "--first-stage=" (three whole values, or none is taken). The
// argument that gives one of these its value is only that value: no other
// option is looked for in it.
void ParseUninstallCommandLine(int argc, wchar_t** argv, UninstallOptions* out);

// |folder| in the form of "--installed-folder=" into |out| of |capacity|
// characters (four hexadecimal digits a character). FALSE when it does not fit.
BOOL EncodeFolder(const wchar_t* folder, wchar_t* out, size_t capacity);

// The reverse: FALSE for anything but a whole, well-formed value of at most
// 259 characters.
BOOL DecodeFolder(const wchar_t* hex, PathBuffer out);

// |handles| in the form of "--first-stage=" into |out| of |capacity|
// characters; FALSE when it does not fit.
BOOL EncodeFirstStage(const FirstStageHandles& handles, wchar_t* out, size_t capacity);
