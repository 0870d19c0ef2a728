// The failures of an installation that need more than a code to tell: each
// gives the run's outcome with its message's id and arguments (shown by
// ShowOutcome, once the run has ended).
#pragma once
#include <windows.h>

#include "install_list.h"
#include "outcome.h"
#include "update.h"

// The payload in |payload| does not match its list: damaged (|code|
// ERROR_INVALID_DATA, with |problem|), or |entry| differs from it.
RunOutcome PayloadListFailure(const wchar_t* payload, DWORD code, const ListProblem& problem, const wchar_t* entry);

// An update of |target| from |payload| that stopped at |outcome|: the
// clearing message when the earlier installation is in use or could not be
// swapped, the user's entry or the payload's mismatch, the code otherwise.
RunOutcome UpdateFailure(const wchar_t* target, const wchar_t* payload, const UpdateOutcome& outcome);
