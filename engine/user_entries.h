// The user's entries of an earlier installation go with the update: inside
// the swap they move into the new installation, and when an update is undone
// they move back. Only the entries the work folder's record names move, so
// nothing that was dropped into a staging folder ever reaches the
// installation.
#pragma once
#include <windows.h>

#include "ownership.h"
#include "safe_delete.h"

// Moves each entry of |entries| from below |from| to the same place below
// |to|, making missing folders there. Stops at the first that fails and
// returns its error with |problem| (what moved stays moved: undoing the
// update carries it back).
DWORD CarryUserEntries(const wchar_t* from, const wchar_t* to, const PathSet& entries, DeleteProblem* problem);

// Moves the entries of |entries| that stand below |from| back to |to|.
// Entries already gone are passed over; where a folder of that name stands
// there already (a listed folder that held the entry), its entries go back
// one by one. Returns the first failure with |problem|, after trying all.
DWORD CarryBack(const wchar_t* from, const wchar_t* to, const PathSet& entries, DeleteProblem* problem);
