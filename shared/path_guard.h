// The one place that decides whether a folder may be replaced (setup) or
// removed (uninstaller), and what in it is ours. Both programs only ever
// change what an installation's list names, so a wrong verdict here would
// touch what the user owns: every change asks this guard first.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "path_shape.h"

// What stands at a folder, as both programs see it.
enum FolderState {
  kFolderAbsent,     // nothing there
  kFolderEmpty,      // an empty folder
  kFolderListed,     // an installation with its installed-files list
  kFolderOlder,      // an installation made before the list: quarlix.exe and uninstall.exe
                     // at its top, its quarlix.exe registered; all but "User Data" is ours
  kFolderForeign,    // any other folder: nothing in it is ours
};

struct FolderLook {
  FolderState state;
  InstallList list;     // kFolderListed, kFolderOlder: what is ours (FreeFolderLook)
  ListProblem problem;  // kPathBadList: why the list was refused
  DWORD code;           // kPathUnreachable: the error of the look
};

void FreeFolderLook(FolderLook* look);

// The decision on a look at a path that failed with |error|: only "file
// not found" and "path not found" mean nothing is there; anything else
// (access denied, an offline share, a drive the token cannot see) is
// kPathUnreachable. Pure.
PathVerdict VerdictForFailedLook(DWORD error);

// Looks at the folder |folder|: kPathAccepted with |look| filled, or
// kPathUnreachable (look->code), kPathBadList (look->problem), kPathIsFile,
// kPathIsLink. |look| is freed by the caller in every case.
PathVerdict InspectFolder(const wchar_t* folder, FolderLook* look);

// TRUE when |path| is itself a folder that Windows or the user owns as a
// whole: the Windows and system folders, Program Files, the user profile,
// the Desktop, the documents, downloads, music, pictures, videos, saved
// games, the public folders, the application data and Start-menu folders,
// the temporary folder. Compared by what they are, not by spelling. Folders
// below them are not special.
BOOL IsSpecialFolder(const wchar_t* path);

// TRUE when |path| is, holds or lies inside the browser's user data
// (<local application data>\Kestrelon\User Data), or is
// <local application data>\Kestrelon itself. The local application data
// folder is taken from the shell and from LOCALAPPDATA where it is set.
BOOL IsUserDataPlace(const wchar_t* path);

// TRUE when |path| lies on a network volume: a UNC path or a remote drive.
BOOL IsRemotePath(const wchar_t* path);

// May setup replace |path| with the payload of |payload_folder| (NULL: no
// depth and overlap checks)? Accepted when nothing is there, an empty
// folder, or an installation (look->state tells which; look->list is what
// is ours). Refused: bad shapes, special folders, the user data, the payload
// folder itself or around it, a new target on a network volume, a folder
// that is not ours, an installation whose list is malformed, one that
// cannot be looked at, and targets too deep for the payload below the
// staging folder or for the earlier installation below the work folder.
PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder, FolderLook* look);

// May the uninstaller remove |path|, and what? kPathAccepted with
// look->state: nothing there (only the records go), empty (the folder goes
// too), or an installation (what its list names goes). kPathNotInstallation
// for a folder that is no installation of ours: it is left alone and only
// the records go. Anything else refuses the whole removal.
PathVerdict CheckRemovalTarget(const wchar_t* path, FolderLook* look);

// A short reason for a refusal, to be shown after the folder's name.
const wchar_t* DescribeVerdict(PathVerdict verdict);

// Builds the refusal text for |path| into |out| of |capacity| characters:
// |lead| + the quoted path + ": " + the reason (with the code of a failed
// look, or the line and reason of a malformed list, from |look|, which may
// be NULL) + "." + |tail|. A text that does not fit is cut; the result tells
// (kBoundedOk or kBoundedTruncated).
HRESULT FormatRefusal(wchar_t* out, size_t capacity, const wchar_t* lead, const wchar_t* path,
                      PathVerdict verdict, const FolderLook* look, const wchar_t* tail);
