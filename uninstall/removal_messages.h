// The uninstaller's messages, and what the removal of one folder works on.
#pragma once
#include <windows.h>

#include "path_guard.h"
#include "product_names.h"
#include "outcome.h"
#include "recovery.h"
#include "removal_steps.h"

// The caption of the removal's boxes.
inline constexpr const wchar_t* kRemovalCaption = kSetupCaption;

// What the removal of one folder works on.
struct Removal {
  PathBuffer folder;     // the installed folder, or empty when the registration named none
  FolderLook look;       // the guard's finding
  PathVerdict verdict;
  PathBuffer user_data;  // the user data folder, when it is to go and can be named
  PathBuffer first_stage_file;  // folder\uninstall.exe: the running first stage of a silent removal
};

// The refusal of the folder: nothing removed.
RunOutcome RemovalRefusal(const Removal& removal);

// Shows |outcome|'s message; nothing for an outcome with none.
void ShowOutcome(const RunOutcome& outcome);

// The text of |outcome|'s message into |out| of |capacity| characters (cut
// when it does not fit), and its row: an id that the uninstaller has no text
// of is told by its code.
const MessageText& ComposeRemovalMessage(const RunOutcome& outcome, wchar_t* out, size_t capacity);

// |outcome| of a removal that ran, with its message: done, done with what is
// left and how to finish, or failed; each with the folder when it was left
// in place.
RunOutcome RemovalEnd(const Removal& removal, const RunOutcome& outcome, const RemovalReport& report);
