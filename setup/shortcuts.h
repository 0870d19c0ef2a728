// The desktop and Start-menu shortcuts to the installed browser.
#pragma once

#include "setup_options.h"
#include "step_report.h"

// Saves one shell link to options.path + "\quarlix.exe" as "Kestrelon.lnk" on
// the desktop and directly in the programs folder: the current user's folders,
// or the common ones for all users. The arguments follow options.ungoogled and
// options.classic_theme. Notes in |report| whether each shortcut was saved.
// COM (ole32) is loaded here, the only step that needs it.
void CreateShortcuts(const SetupOptions& options, StepReport* report);

// The argument text of the shortcuts, or NULL for none.
const wchar_t* ShortcutArguments(int ungoogled, int classic_theme);
