// Removal of the product's browser registrations from both registry roots.
#pragma once
#include <windows.h>

enum CleanupVariant {
  kSetupCleanup,        // before new records are written
  kUninstallerCleanup,  // also the fixed document class, the per-user entry, and the flag below
};

// Set to 1 by the uninstaller variant when the machine-wide walk meets a
// matching client key; never reset. Starts at 0.
extern int MachineRegistrationFound;

// Deletes every browser-client key whose name passes MatchesProductName under
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE with its known subkeys, the document
// class of the same name and the installed-programs entry. Deletes keys only,
// never values; ignores every deletion result. A client key that survives its
// deletions is stepped over, so the walk always ends.
void RemovePriorRegistration(CleanupVariant variant);

// The uninstaller's clean-up of one installation: only what names |folder|
// goes, under both roots: the product's browser clients whose open command
// starts quarlix.exe there (with their document class of the same name, and
// for machine-wide ones the class of that name in HKEY_CLASSES_ROOT), the
// document class KestrelonHTM when its command does, and the installed-
// programs entry when its InstallLocation (or uninstall command) is the
// folder. Sets MachineRegistrationFound when a machine-wide client names it.
void RemoveRegistrationOf(const wchar_t* folder);
