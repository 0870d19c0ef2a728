// The uninstaller's second stage: find the installation, ask, remove.
#pragma once

// Finds the installation through its browser registration, asks whether to
// uninstall and whether to keep the user data, deletes the user data when
// asked, the install folder, the registrations and the shortcuts, and reports.
// Returns the exit code: 1 when nothing was found, when the user declined and
// after a completed removal; 0 when the install folder could not be removed.
int RunRemoval();
