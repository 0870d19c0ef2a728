// The desktop and Start-menu shortcuts to the installed browser.
#pragma once

#include "step_report.h"

// Saves one shell link to |target| + "\quarlix.exe" as "Kestrelon.lnk" on the
// desktop and directly in the programs folder: the current user's folders when
// InstallScope is 1, the common ones when it is 0 (read now). The arguments
// follow |ungoogled| and |classic_theme|. Notes in |report| whether each
// shortcut was saved. COM (ole32) is loaded here, the only step that needs it.
void CreateShortcuts(const wchar_t* target, int ungoogled, int classic_theme, StepReport* report);

// The argument text of the shortcuts, or NULL for none.
const wchar_t* ShortcutArguments(int ungoogled, int classic_theme);
