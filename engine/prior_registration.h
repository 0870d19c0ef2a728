// Removal of the product's browser registrations from both registry roots
// and, under HKEY_LOCAL_MACHINE, from both registry views.
#pragma once
#include <windows.h>

// Setup's clean-up of earlier records, after it has written its own under
// |keep_root| (so that a run stopped between the two never leaves the
// installation unregistered): deletes every browser-client key whose name
// passes MatchesProductName in every client list (ClientListAt: the 32-bit
// view's included) with its known subkeys and the document class of the
// same name, and the machine-wide installed-programs entries (that of the
// 32-bit view too) unless the folder one names still holds an installation
// and no entry was just written for all users; under |keep_root| the client
// and the entry just written stay (NULL: nothing stays). Deletes keys only,
// never values; best effort. A client key that survives its deletions is
// stepped over, so the walk always ends.
void RemovePriorRegistration(HKEY keep_root);

// The uninstaller's clean-up of one installation: only what names |folder|
// goes, under both roots: the product's browser clients whose open command
// starts quarlix.exe there (with their document class of the same name, and
// for machine-wide ones the class of that name in HKEY_CLASSES_ROOT), the
// document class KestrelonHTM when its command does, and the installed-
// programs entry (also the 32-bit view's) when its InstallLocation (or
// uninstall command) is the folder. An empty |folder| stands for records that name no folder at all.
// ERROR_SUCCESS, or the first deletion that failed (a key that was not there
// is no failure; one that survives its deletions is).
DWORD RemoveRegistrationOf(const wchar_t* folder);
