// The work folder beside an installation: the target's path followed by
// ".Kestrelon-work". Setup stages the new files in its "new" folder and sets
// the earlier installation aside in its "old" folder; the uninstaller moves
// its own running first stage there. A marker file proves that one of the
// programs made the folder, so that a folder the user made under that name
// is never taken over, and the leftovers of a run that was killed are
// recognised and removed by the next.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// |target| (one trailing backslash dropped) + the suffix, into |out|. FALSE
// when it would not fit in 259 characters.
BOOL MakeWorkFolderPath(const wchar_t* target, PathBuffer out);

// |work| + "\" + |name| into |out|; FALSE when it would not fit.
BOOL WorkFolderEntry(const wchar_t* work, const wchar_t* name, PathBuffer out);

// Creates |work|, with any missing parent folders, and writes its marker.
// ERROR_ALREADY_EXISTS when something already stands at |work|; otherwise
// ERROR_SUCCESS or the error of the step that failed (the folder is then
// removed again).
DWORD CreateWorkFolder(const wchar_t* work);

// TRUE when |work| is a folder that one of the programs made: its marker
// holds the marker text, and nothing but the marker, "new" and "old" stands
// at its top.
BOOL IsOwnWorkFolder(const wchar_t* work);
