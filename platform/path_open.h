// Opening a path by its name without following a link anywhere on it. A
// user who owns a folder above an installation, a log or a temporary folder
// could otherwise put a junction there (or, on Windows, an object-manager
// link) and send an elevated run's change wherever they like. Each folder of
// the path is opened through its parent's handle as itself, a reparse point
// is refused, and where the system tells final paths (Vista on) the opened
// entry's final path must be the one its name gives: this catches what opens
// as something else without being a reparse point (a Unix link under Wine).
// On XP junctions and mount points are reparse points, and caught as such.
#pragma once
#include <windows.h>

#include "nt_file.h"

// The code for a path that is, or lies below, a link.
const DWORD kLinkRootError = ERROR_NOT_A_REPARSE_POINT;

// Opens |path| (a full path) with |access| and |share| as |kind|, every folder
// on it opened as itself, none a reparse point, and the final path checked.
// ERROR_SUCCESS with |*out| (closed by the caller); kLinkRootError when the
// path or a folder on it is a link; otherwise the open's error
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when something is missing).
DWORD OpenPathChecked(const wchar_t* path, DWORD access, DWORD share, NtOpenKind kind, HANDLE* out);

// OpenPathChecked of the folder |path| with listing rights and |access|,
// shared with everyone.
DWORD OpenFolderChecked(const wchar_t* path, DWORD access, HANDLE* out);

// The decision on a final path: is |opened| (the opened entry's) the final
// path that |root_final| (its volume root's) and |rest| (the path below the
// root, in its long form) name? Letter case and the "\\?\" forms aside. Pure.
BOOL FinalPathMatches(const wchar_t* opened, const wchar_t* root_final, const wchar_t* rest);

// FALSE when the entry |child|, opened as |name| through the folder |parent|,
// is not that entry but what a link leads to. Where the system tells final
// paths, one that cannot be had counts as a link; before Vista TRUE.
BOOL OpenedChildIsNamed(HANDLE parent, HANDLE child, const wchar_t* name, size_t name_length);

// The length of the root of |path|: "C:\" (3) or "\\server\share\" (with its
// backslash, or the whole text when it ends at the share); 0 for no full path.
size_t RootLength(const wchar_t* path);
