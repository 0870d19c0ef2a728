// The shell, file and folder operations that both programs share.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// Flags of every shell copy and delete: no progress window, no confirmation,
// missing folders created without asking, no error dialogs of the shell.
const FILEOP_FLAGS kShellOpFlags = 0x0614;

// A one-entry list for the shell operations: one path of at most 259
// characters, its terminator and a second terminator.
const size_t kShellListCapacity = kPathCapacity + 2;
typedef wchar_t ShellList[kShellListCapacity];

// Fills |list| with |path| and the two terminators. Returns FALSE, leaving an
// empty list, when the path has more than 259 characters: a shell operation
// must never act on a cut path.
BOOL MakeShellList(ShellList list, const wchar_t* path);

// Outcome of one shell operation.
struct ShellResult {
  int code;        // SHFileOperationW's own result: 0 on success
  BOOL aborted;    // the shell reports that some operations were not carried out
  DWORD last_error;  // the thread's last error right after the call
};

// Copies the entry of |from_list| (a folder, or a folder's contents as
// "folder\*") into the folder of |to_list|, creating it when missing.
ShellResult ShellCopyTree(const wchar_t* from_list, const wchar_t* to_list);

// The shape of a tree copy, so that callers can be given another one.
typedef ShellResult (*TreeCopyFn)(const wchar_t* from_list, const wchar_t* to_list);

// The path of a special folder (a CSIDL value), current rather than default,
// for the current user's token. S_OK only when |out| holds the path.
HRESULT GetSpecialFolder(int csidl, PathBuffer out);

// TRUE when something (file or folder) stands at |path|.
BOOL PathExists(const wchar_t* path);
