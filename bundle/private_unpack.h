// The bundle's folder under the temporary folder: made new, for this user
// alone from the start (with a high label when elevated), and held so that
// no other bundle's clean-up takes it while this one runs; the folders that
// killed bundles left are removed by the next run.
#pragma once
#include <windows.h>

#include "bounded_string.h"

// The family's prefix below the temporary folder.
extern const wchar_t kBundleFolderStem[];

struct UnpackFolder {
  PathBuffer path;
  HANDLE root;   // for making entries inside
  HANDLE guard;  // no delete shared: a clean-up cannot take the folder
};

// Makes the folder under |temp| (no trailing backslash). ERROR_SUCCESS, or
// the error.
DWORD CreateUnpackFolder(const wchar_t* temp, UnpackFolder* folder);

// Lets go of the folder and deletes it with everything in it; logged.
void DeleteUnpackFolder(UnpackFolder* folder);

// Deletes the folders of this family under |temp| that are this user's and
// that no running bundle holds.
void RemoveStaleUnpackFolders(const wchar_t* temp);
