// The optional log of one run, asked for with --log=FILE: UTF-8 lines
// appended to the file, one for each step with its result and Win32 code.
// The file is opened and closed for each line, so that no handle stays open
// while the programs move or delete folders, and the two stages of the
// uninstaller can share it. A log that cannot be written is skipped: it never
// changes what the programs do or return.
#pragma once
#include <windows.h>

// Starts logging to |path|, each line naming |program|. A path that is NULL,
// empty, not a full path ("X:\..." or "\\server\share\...") or ends in a
// backslash is not used. The log is opened without following links, and a
// link, a file with more than one name or anything but a plain disk file is
// refused (RunLogRefusal tells). Returns whether the log is used.
BOOL StartRunLog(const wchar_t* path, const wchar_t* program);

// Why the log that was asked for is not written, once: "it is a link", "it
// has more than one name (a hard link)" or "it is not a plain file on a
// disk"; NULL when it was not refused (or this was told before). |*path| is
// the path that was asked for. A log that merely cannot be opened is no
// refusal.
const wchar_t* RunLogRefusal(const wchar_t** path);

// The path of the log in use, or NULL.
const wchar_t* RunLogPath();

// Appends "<date> <time with milliseconds> <program> <process id> | <step> | <detail> | code
// <code>". |detail| may be NULL. The thread's last error is kept.
void LogStep(const char* step, const wchar_t* detail, DWORD code);

// The same with the detail made of |detail| + " -> " + |more|.
void LogStep2(const char* step, const wchar_t* detail, const wchar_t* more, DWORD code);
