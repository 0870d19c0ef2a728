// Undoing an update that was stopped part-way, found by its work folder's
// marker: the earlier installation and the user's entries go back to their
// places and the staging folder goes. Setup does this before it looks at a
// target; the uninstaller leaves a stopped update to setup.
#pragma once
#include <windows.h>

#include "work_folder.h"

// ERROR_SUCCESS when the work folder is gone, or the error that kept it
// (logged; the next run tries again).
DWORD UndoUpdate(const WorkRecord& record);
