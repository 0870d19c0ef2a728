// The uninstaller's second stage: find the installation, ask, remove.
#pragma once

#include "uninstall_options.h"

// Takes the installation lock, finds the installation through its browser
// registration, asks whether to uninstall and whether to keep the user data
// (with --silent: yes, and keep it unless --delete-user-data), checks that
// everything that is to go can go now, then deletes the install folder, the
// user data when asked, the registrations and the shortcuts, and reports.
// Returns kRemovalDone when nothing was found, when the user declined and
// after a completed removal; kRemovalFailed when nothing could be removed
// (the folder or the user data in use, a folder the guard refuses, another
// run holding the lock): nothing is then changed.
int RunRemoval(const UninstallOptions& options);
