// The emoji font for systems without one.
#pragma once

#include "step_report.h"

// Moves "NotoEmoji.ttf" from the current directory into the Windows fonts
// folder, adds it to the font table and registers it under HKEY_LOCAL_MACHINE
// as "Segoe UI Emoji   (TrueType)". Notes in |report| whether the file is in
// its place (it may be there from an earlier installation) and whether its
// registration was written.
void InstallEmojiFont(StepReport* report);
