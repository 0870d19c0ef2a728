// The one walk over a folder tree that both programs use: the guard's depth
// and emptiness checks, the check of a copy, the installed-files list, the
// in-use check, the set-aside and the delete. Each folder is held open by
// handle while its entries are visited, and its entries are opened through
// that handle, never by their full path: nobody can send the walk elsewhere
// by swapping a folder for a link between its listing and the work on it.
// Links are reported and never entered: junctions and symbolic links
// (reparse points), and folders that open as anything but the folder that
// was listed (a Unix symbolic link under Wine is followed even when the
// reparse point is asked for, and shows neither a reparse bit nor a tag).
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "path_open.h"

enum WalkEvent {
  kWalkFile,        // a file that is not a link
  kWalkFolder,      // a folder that is not a link, before its contents
  kWalkFolderDone,  // the same folder after its contents
  kWalkLink,        // a link, to a file or a folder: never entered
};

struct WalkEntry {
  WalkEvent event;
  const wchar_t* path;      // the full path, at most 259 characters
  const wchar_t* relative;  // the part of |path| below the root
  size_t relative_length;   // its length in characters
  const wchar_t* name;      // the last part of |path|
  size_t name_length;
  int depth;                // 1 for the root's own entries
  DWORD attributes;         // as the listing gave them
  ULONGLONG size;           // bytes, for files
  LONGLONG id;              // the file ID the listing gave, 0 when none
  HANDLE parent;            // the folder that holds the entry, held open by the walk
  HANDLE folder;            // kWalkFolder, kWalkFolderDone: the folder itself, held open by the walk
};

// What a visitor returns: ERROR_SUCCESS to go on; kWalkSkipContents at a
// kWalkFolder to leave its contents out (its kWalkFolderDone still comes);
// kWalkStop to end the walk with ERROR_SUCCESS; any other code ends the walk
// and WalkTree returns it.
const DWORD kWalkSkipContents = 0x20000001;
const DWORD kWalkStop = 0x20000002;
typedef DWORD (*WalkVisitor)(const WalkEntry& entry, void* context);

// WalkTree's flags.
// kWalkForChange: folders are held with the rights to change them (DELETE,
// writing attributes), and each folder's final path is compared with where
// it was listed before it is entered: the walks that delete, move or check
// for deletion need it; walks that only read need not pay for it.
const DWORD kWalkForChange = 0x1;

// Visits everything below |root| (not |root| itself), depth first, each
// folder's entries in the order of its listing, which is read whole before
// any entry is visited. |root| itself must be a folder and no link.
// Returns ERROR_SUCCESS, the code of the visitor, ERROR_FILENAME_EXCED_RANGE
// when a path below the root would pass 259 characters (the walk then stops:
// nothing may act on a path cut short), kLinkRootError when |root| is a link,
// or the error of an open or a listing (ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when |root| is missing).
// |failed_at| (or NULL) receives the path of the entry whose open or
// listing failed, when the walk itself failed.
DWORD WalkTree(const wchar_t* root, DWORD flags, WalkVisitor visitor, void* context, wchar_t* failed_at = NULL);

// A folder held open, and its full path.
struct HeldFolder {
  HANDLE handle;
  const wchar_t* path;
};

// The same below the folder |root|, already held open by the caller (with
// listing rights, and with DELETE and FILE_WRITE_ATTRIBUTES for
// kWalkForChange).
DWORD WalkHeldTree(const HeldFolder& root, DWORD flags, WalkVisitor visitor, void* context, wchar_t* failed_at = NULL);

// Tests only: called after each folder is listed and before any of its
// entries is visited, with the folder's full path. NULL in the programs.
typedef void (*WalkListedHook)(const wchar_t* folder, void* context);
void SetWalkListedHook(WalkListedHook hook, void* context);

// What is known of a folder opened through its parent's handle.
struct OpenedFolder {
  DWORD opened_attributes;
  LONGLONG listed_id;  // the ID the listing gave, 0 when none
  LONGLONG opened_id;  // the ID of what was opened, 0 when none
  BOOL final_checked;  // final paths are compared
  const wchar_t* child_final;   // the opened folder's final path, NULL when none could be had
  const wchar_t* parent_final;  // the parent's
  const wchar_t* name;          // the listed name, terminated
};

// The decision on a folder opened through its parent's handle: is it the
// folder that was listed? A reparse point, another file ID than the listing
// gave (when both are known), or a final path other than the parent's final
// path and the name make it a link. |final_checked| FALSE: final paths are not
// compared (a walk that only reads, or a system that does not tell them);
// otherwise a missing final path (NULL) counts as a link.
BOOL OpenedFolderIsListed(const OpenedFolder& opened);

// The length of the longest path below |folder| relative to it (without the
// separating backslash), links counted as entries and not entered. 0 for an
// empty folder; ERROR_SUCCESS or the walk's error.
DWORD DeepestRelativePath(const wchar_t* folder, size_t* deepest);

// TRUE when |folder| holds no entry at all. FALSE with the last error set
// when it cannot be listed (ERROR_DIR_NOT_EMPTY when it holds something).
BOOL FolderIsEmpty(const wchar_t* folder);
