// What of a folder is ours, by its installed-files list: an entry is ours
// when the list names it as what it is now (and the list's own file is);
// everything else is the user's. The user's entries are each entry that the
// list does not name and whose folder is ours (or the folder itself), with
// everything below it. Links are never ours: nothing is ever deleted or moved
// through one.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "tree_walk.h"

// A set of relative paths in one block of the process heap, each terminated,
// one after another.
struct PathSet {
  wchar_t* block;
  DWORD count;
  DWORD used;      // characters in |block|
  DWORD capacity;
};

// Adds |text| (|length| characters). FALSE when no memory can be had.
BOOL AddToPathSet(PathSet* set, const wchar_t* text, size_t length);
// The paths of |set| in their order:
//   for (const wchar_t* at = FirstPath(set); at != NULL; at = NextPath(set, at))
// FirstPath is NULL for an empty set, NextPath after the last path.
const wchar_t* FirstPath(const PathSet& set);
const wchar_t* NextPath(const PathSet& set, const wchar_t* at);
// TRUE when |set| holds |relative| (|length| characters), letter case aside.
BOOL PathSetHolds(const PathSet& set, const wchar_t* relative, size_t length);
void FreePathSet(PathSet* set);

struct Ownership {
  PathSet users;  // the user's entries
  PathSet mixed;  // the listed folders that hold any of them
};
void FreeOwnership(Ownership* ownership);

// TRUE for the list's own file at the top of a walk.
BOOL IsListFile(const WalkEntry& entry);

// TRUE when the walked entry is ours by |list|. Links never are.
BOOL IsOurs(const InstallList& list, const WalkEntry& entry);

// The deepest a walk of an installation may go while it keeps track of the
// folders that hold the user's entries.
const int kMaxOwnershipDepth = 132;

// The part of a walk that finds the user's entries: each event of the walk
// goes through OwnershipStep, which returns ERROR_SUCCESS or the error that
// ends the walk. What lies inside a folder of the user's is passed over.
struct OwnershipFinder {
  const InstallList* list;
  Ownership* ownership;
  int users_depth;                 // the depth of the user's folder the walk is in, or 0
  BOOL holds[kMaxOwnershipDepth];  // the folder at each depth holds user's entries
};
void BeginOwnership(OwnershipFinder* finder, const InstallList& list, Ownership* ownership);
// TRUE when |entry| lies inside one of the user's entries (is no entry of
// its own for the finder).
BOOL InsideUsersEntry(const OwnershipFinder& finder, const WalkEntry& entry);
DWORD OwnershipStep(OwnershipFinder* finder, const WalkEntry& entry);
