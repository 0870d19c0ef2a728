// Setup's messages: the one place where a run's outcome becomes the text of
// its box.
#pragma once
#include <windows.h>

#include "outcome.h"

// Shows |outcome|'s message in a box owned by |owner| (NULL when
// unattended); nothing for an outcome with none. Returns |outcome|.
const RunOutcome& ShowOutcome(HWND owner, const RunOutcome& outcome);

// The text of |outcome|'s message into |out| of |capacity| characters (cut
// when it does not fit), and its row: an id that setup has no text of is
// told by its code.
const MessageText& ComposeSetupMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity);
