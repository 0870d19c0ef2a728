// The uninstaller's messages: the one place where its outcome becomes the
// text of its box.
#pragma once
#include <windows.h>

#include "outcome.h"
#include "product_names.h"
#include "removal_look.h"
#include "removal_steps.h"

// The caption of the removal's boxes.
inline constexpr const wchar_t* kRemovalCaption = kSetupCaption;

// The refusal of the folder: nothing removed.
RunOutcome RemovalRefusal(const Removal& removal);

// Shows |outcome|'s message; nothing for an outcome with none. Returns
// |outcome|.
const RunOutcome& ShowOutcome(const RunOutcome& outcome);

// The text of |outcome|'s message into |out| of |capacity| characters (cut
// when it does not fit), and its row: an id that the uninstaller has no text
// of is told by its code.
const MessageText& ComposeRemovalMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity);

// |outcome| of a removal that ran, with its message: done, done with what is
// left and how to finish, or failed; each with the folder when it was left
// in place.
RunOutcome RemovalEnd(const Removal& removal, const RunOutcome& outcome, const RemovalReport& report);
