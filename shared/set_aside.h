// What of an installation is ours, and moving it: the update carries the
// user's entries into the new installation and the removal sets aside what
// the list names, both by renames through held folder handles, each undone
// when a later one fails.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "safe_delete.h"

// The user's entries in an installation: each entry that the list does not
// name and whose folder the list does (or that stands at the top), with
// everything below it. Links count as the user's: nothing is ever deleted
// through one.
struct Ownership {
  wchar_t* paths;     // process heap: the relative paths, each terminated, one after another
  DWORD count;
  DWORD used;         // characters in |paths|
  DWORD capacity;
  wchar_t* mixed;     // process heap: the listed folders that hold any of them, the same way
  DWORD mixed_count;
  DWORD mixed_used;
  DWORD mixed_capacity;
};

// Walks |folder| and finds the user's entries there for |list|; the list's
// own file is always ours. ERROR_SUCCESS or the walk's error.
DWORD FindUserEntries(const wchar_t* folder, const InstallList& list, Ownership* ownership);
void FreeOwnership(Ownership* ownership);

// The |index|th path of |ownership| (0 <= index < count): walks the block.
const wchar_t* NextOwnedPath(const wchar_t* at);

// TRUE when |relative| (|length| characters) is a listed folder that holds
// user's entries.
BOOL IsMixedFolder(const Ownership& ownership, const wchar_t* relative, size_t length);

// Checks, changing nothing, that what |list| names in |folder| can be
// deleted now (CheckTreeDeletable's rules) and, with |users_entries_move|
// (the update carries them), that each user's entry can be moved as itself:
// a link only where it is a link of its own. |rename_only| as for
// CheckTreeDeletable.
DWORD CheckOwnedChangeable(const wchar_t* folder, const InstallList& list, const wchar_t* rename_only,
                           BOOL users_entries_move, DeleteProblem* problem);

// Moves each of the user's entries of |ownership| from |from| to the same
// relative place below |to|, making missing folders there. On a failure it
// moves back what it moved and returns the error with |problem|.
DWORD CarryUserEntries(const wchar_t* from, const wchar_t* to, const Ownership& ownership, DeleteProblem* problem);

// Moves the entries that stand below |from| and that |ownership| names back
// to |to|: what a stopped update had carried. Entries already gone are
// passed over; one whose place is taken stays and is reported.
DWORD CarryBack(const wchar_t* from, const wchar_t* to, const Ownership& ownership, DeleteProblem* problem);

// The removal's set-aside: moves what |list| names in |folder| into the new
// folder |aside|. When the folder holds nothing of the user's it goes whole,
// in one rename (|*whole| TRUE); otherwise each listed entry goes (a listed
// folder that holds user's entries is never moved whole: its listed
// entries go one by one), the list last. A failure leaves what was moved in
// |aside| (the next run finishes the removal) and returns the error.
DWORD SetAsideListed(const wchar_t* folder, const InstallList& list, const Ownership& ownership, const wchar_t* aside,
                     BOOL* whole, DeleteProblem* problem);

// Removes the folders of |folder| that |list| names and that are empty now,
// deepest first, then |folder| itself when it is empty. TRUE when |folder|
// is gone.
BOOL RemoveEmptyListedFolders(const wchar_t* folder, const InstallList& list);

// Renames the folder |path| (held and checked to be no link) to |name| in
// the folder |new_parent|; sharing violations are tried again.
DWORD RenameFolderInto(const wchar_t* path, const wchar_t* new_parent, const wchar_t* name);
