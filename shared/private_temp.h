// A folder of one run's own under the temporary folder. Run as SYSTEM (a
// management tool's quiet removal), %TEMP% is the system's temporary folder,
// where every user can create files: the uninstaller never writes to a name
// there that someone else could have made first. It makes a new folder with
// an unguessable name and an access list for the user alone, and writes
// only inside it.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// Makes a new private folder under the temporary folder into |out|.
// ERROR_SUCCESS, or the error (an existing folder is never reused).
DWORD CreatePrivateTempFolder(PathBuffer out);

// Writes eight random hexadecimal digits and a terminator into |out| (9
// characters).
typedef void (*SuffixSource)(wchar_t* out);

// The same under |temp| (no trailing backslash), its name's digits from
// |suffix|: a few tries, each at a new name, and never a folder that exists.
DWORD CreatePrivateFolderIn(const wchar_t* temp, SuffixSource suffix, PathBuffer out);

// TRUE when |name| is a private folder's name: the family's prefix and
// sixteen hexadecimal digits. Pure.
BOOL IsPrivateTempName(const wchar_t* name);

// Removes the private folders of the current user under the temporary
// folder that no running copy holds (a running program's file cannot be
// deleted): those owned by the user (or Administrators or SYSTEM) that hold
// nothing but the uninstaller's copy. Others are left alone.
void RemoveStalePrivateFolders();
