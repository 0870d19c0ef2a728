// The bundle's messages: the one place where its outcome becomes the text
// of its box.
#pragma once
#include <windows.h>

#include "outcome.h"

// Shows |outcome|'s message; nothing for an outcome with none. Returns
// |outcome|.
const RunOutcome& ShowOutcome(const RunOutcome& outcome);

// The text of |outcome|'s message into |out| of |capacity| characters (cut
// when it does not fit), and its row: an id that the bundle has no text of
// is told by its code.
const MessageText& ComposeBundleMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity);
