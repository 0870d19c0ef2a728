// The removal's set-aside: what an installation's list names moves into the
// work folder's "old" folder by renames through held folder handles, and is
// deleted there; the user's entries and the folders that hold them stay.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "ownership.h"
#include "safe_delete.h"

// Moves what |list| names in |folder| into the folder |aside| (made when
// missing). When the folder holds nothing of the user's (|ownership|) and no
// earlier run began the set-aside, it goes whole, in one rename; otherwise
// each listed entry goes (a listed folder that holds user's entries is never
// moved whole: its listed entries go one by one), the list last. A failure
// leaves what was moved in |aside| (the next run finishes the removal) and
// returns the error with |problem|.
DWORD SetAsideListed(const wchar_t* folder, const InstallList& list, const Ownership& ownership, const wchar_t* aside,
                     DeleteProblem* problem);

// Removes the folders of |folder| that |list| names and that are empty now,
// deepest first, then |folder| itself when it is empty. ERROR_SUCCESS when
// nothing of ours is left (|*gone| tells whether |folder| went too: it stays
// for the user's entries); otherwise the error of a folder that is empty and
// could not be removed, with |problem|.
DWORD RemoveEmptyListedFolders(const wchar_t* folder, const InstallList& list, BOOL* gone, DeleteProblem* problem);
