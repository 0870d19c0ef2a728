// The one walk over a folder tree that both programs use: the guard's depth
// and emptiness checks, the check of a copy, the in-use check and the
// link-safe delete. Links are reported and never entered: junctions and
// symbolic links (reparse points), and folders whose real location lies
// outside the tree (a Unix symbolic link under Wine need not look like a
// reparse point).
#pragma once
#include <windows.h>

#include "bounded_string.h"

enum WalkEvent {
  kWalkFile,        // a file that is not a link
  kWalkFolder,      // a folder that is not a link, before its contents
  kWalkFolderDone,  // the same folder after its contents, its listing closed
  kWalkLink,        // a link, to a file or a folder: never entered
};

struct WalkEntry {
  WalkEvent event;
  const wchar_t* path;      // the full path, at most 259 characters
  const wchar_t* relative;  // the part of |path| below the root
  size_t relative_length;   // its length in characters
  DWORD attributes;
  ULONGLONG size;           // bytes, for files
};

// What a visitor returns: ERROR_SUCCESS to go on; kWalkSkipContents at a
// kWalkFolder to leave its contents out (its kWalkFolderDone still comes);
// kWalkStop to end the walk with ERROR_SUCCESS; any other code ends the walk
// and WalkTree returns it.
const DWORD kWalkSkipContents = 0x20000001;
const DWORD kWalkStop = 0x20000002;
typedef DWORD (*WalkVisitor)(const WalkEntry& entry, void* context);

// WalkTree's flags. kWalkFindOutsideFolders also resolves each folder that
// is no reparse point to its final path (one open per folder) and reports it
// as a link when that lies outside the tree: the walks that delete, or check
// for deletion, need it; walks that only read need not pay for it.
const DWORD kWalkFindOutsideFolders = 0x1;

// Visits everything below |root| (not |root| itself), depth first, each
// folder's entries in the order of the listing. Returns ERROR_SUCCESS, the
// code of the visitor, ERROR_FILENAME_EXCED_RANGE when a path below the root
// would pass 259 characters (the walk then stops: nothing may act on a path
// cut short), or the error of a listing that failed (ERROR_PATH_NOT_FOUND
// when |root| is missing).
DWORD WalkTree(const wchar_t* root, DWORD flags, WalkVisitor visitor, void* context);

// TRUE when |resolved| (a final path as GetFinalPathNameByHandleW gives it)
// lies outside the folder whose final path is |root_resolved|: neither that
// folder nor below it. Compares without regard to letter case.
BOOL LiesOutside(const wchar_t* resolved, const wchar_t* root_resolved);

// The final path of an existing file or folder, links resolved, into |out|
// of |capacity| characters. FALSE where the system cannot tell (before
// Vista) or the path cannot be opened.
BOOL ResolvePath(const wchar_t* path, wchar_t* out, DWORD capacity);

// The length of the longest path below |folder| relative to it (without the
// separating backslash), links counted as entries and not entered. 0 for an
// empty folder; ERROR_SUCCESS or the walk's error.
DWORD DeepestRelativePath(const wchar_t* folder, size_t* deepest);

// TRUE for the "." and ".." entries that a folder listing returns.
BOOL IsDotEntry(const wchar_t* name);

// TRUE when |folder| holds no entry at all. FALSE with the last error set
// when it cannot be listed.
BOOL FolderIsEmpty(const wchar_t* folder);
