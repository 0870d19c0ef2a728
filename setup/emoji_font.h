// The emoji font for systems without one.
#pragma once

// Moves "NotoEmoji.ttf" from the current directory into the Windows fonts
// folder, adds it to the font table and registers it under HKEY_LOCAL_MACHINE
// as "Segoe UI Emoji   (TrueType)". Best effort: nothing is reported.
void InstallEmojiFont();
