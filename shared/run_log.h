// The optional log of one run, asked for with --log=FILE: UTF-8 lines
// appended to the file, one for each step with its result and Win32 code.
// The file is opened and closed for each line, so that no handle stays open
// while the programs move or delete folders, and the two stages of the
// uninstaller can share it. A log that cannot be written is skipped: it never
// changes what the programs do or return.
#pragma once
#include <windows.h>

// Starts logging to |path|, each line naming |program|. A path that is NULL,
// empty, or not a full path ("X:\..." or "\\server\share\...") is not used.
// Returns whether the log is used.
BOOL StartRunLog(const wchar_t* path, const wchar_t* program);

// The path of the log in use, or NULL.
const wchar_t* RunLogPath();

// Appends "<date> <time with milliseconds> <program> <process id> | <step> | <detail> | code
// <code>". |detail| may be NULL. The thread's last error is kept.
void LogStep(const wchar_t* step, const wchar_t* detail, DWORD code);

// The same with the detail made of |detail| + " -> " + |more|.
void LogStep2(const wchar_t* step, const wchar_t* detail, const wchar_t* more, DWORD code);
