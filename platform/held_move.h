// Moving and renaming by handle: every folder on the way is opened through
// its parent as itself, the entry is held while it is renamed, and a name
// that stands already is never replaced. A virus scanner or the indexer that
// holds an entry for a moment refuses the open for delete and the rename:
// both are tried again for about two seconds.
#pragma once
#include <windows.h>

// What a held folder needs to have entries moved in and out of it.
const DWORD kMoveFolderRights = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE |
                                FILE_ADD_SUBDIRECTORY;

// Whether OpenInside makes the folders that are missing.
enum InsideOpen {
  kInsideExisting,
  kInsideCreate,
};

// Opens (or, with kInsideCreate, makes) the folder |relative| (|length|
// characters, at least one) below the held |root|, one name at a time, none
// of them a reparse point. ERROR_SUCCESS with a new handle in |*out| that
// the caller closes; ERROR_INVALID_NAME for an empty |relative|, which
// would be |root| itself.
DWORD OpenInside(HANDLE root, const wchar_t* relative, size_t length, InsideOpen open, HANDLE* out);

// Opens the entry |name| below |parent| to move it: the entry itself, a link
// as the link. One that opens as what a link leads to (a Unix link under
// Wine) is refused: moving that handle would move the link's target.
DWORD OpenToMove(HANDLE parent, const wchar_t* name, size_t length, HANDLE* entry);

// Renames the held |entry| to |name| below |new_parent|; sharing violations
// and denials (a file inside the folder held open) are tried again, each
// logged with |shown|.
DWORD RenameHeld(HANDLE entry, HANDLE new_parent, const wchar_t* name, size_t length, const wchar_t* shown);

// Moves |relative| from below the held |from| to the same place below the
// held |to|, making missing folders there. ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when it is not there; ERROR_ALREADY_EXISTS when its
// place is taken.
DWORD MoveRelative(HANDLE from, HANDLE to, const wchar_t* relative, const wchar_t* shown);

// Renames the folder |path| (held and checked to be no link) to |name| in
// the folder |new_parent|: one try (RetryFolderRename tries again).
DWORD RenameFolderInto(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name);

// A folder rename, as RenameFolderInto; tests give their own.
typedef DWORD (*FolderRenameFn)(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name);

// Renames with |rename| as RenameFolderInto does, trying again for about two
// seconds while a sharing violation or a denial (a scanner holding a file
// inside the folder) refuses it, each logged.
DWORD RetryFolderRename(FolderRenameFn rename, const wchar_t* path, const wchar_t* new_parent, const wchar_t* name);

// Opens the folders |from| and |to| to move entries between them.
DWORD OpenFolderPair(const wchar_t* from, const wchar_t* to, HANDLE* from_root, HANDLE* to_root);
