// The one place that decides whether a folder may be replaced (setup) or
// removed (uninstaller), and what in it is ours. Both programs only ever
// change what an installation's list names, so a wrong verdict here would
// touch what the user owns: every change asks this guard first. Its look at
// a folder is one walk (installation_survey.h), whose findings the programs
// use for the change itself.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "installation_survey.h"
#include "outcome.h"
#include "path_shape.h"

// What stands at a folder, as both programs see it.
enum FolderState {
  kFolderAbsent,     // nothing there, on a volume and below a folder that are there
  kFolderEmpty,      // an empty folder
  kFolderListed,     // an installation with its installed-files list
  kFolderBeforeList,      // an installation made before the list: quarlix.exe and uninstall.exe
                     // at its top, its quarlix.exe registered; all but "User Data" is ours
  kFolderForeign,    // any other folder: nothing in it is ours
};

// TRUE for the states of an installation of ours, with or without its list.
inline BOOL IsInstallation(FolderState state) { return state == kFolderListed || state == kFolderBeforeList; }

struct FolderLook {
  FolderState state;
  InstallList list;     // kFolderListed, kFolderBeforeList: what is ours
  ListProblem problem;  // kPathBadList: why the list was refused
  DWORD code;           // kPathUnreachable: the error of the look
  Survey survey;        // the walk's findings: depth, the user's entries, what cannot change now
};

// What the look checks besides what stands there (installation_survey.h).
const DWORD kLookChange = kSurveyChange;        // everything of ours can be deleted now
const DWORD kLookUsersMove = kSurveyUsersMove;  // and the user's entries can be moved

void FreeFolderLook(FolderLook* look);

// The decision on a look at a path that failed with |error|: only "file not
// found" (the folder above was opened, and the name is not there) means
// nothing is there; anything else (a drive or share that is not there for
// this user, access denied, an offline share) is kPathUnreachable. Pure.
PathVerdict VerdictForFailedLook(DWORD error);

// Looks at the folder |folder| with one walk (|flags|: kLookChange,
// kLookUsersMove; |rename_only| as for CheckTreeDeletable): kPathAccepted
// with |look| filled, or kPathUnreachable (look->code), kPathBadList
// (look->problem), kPathIsFile, kPathIsLink (it, or a folder above it, is a
// link). |look| is freed by the caller in every case.
PathVerdict InspectFolder(const wchar_t* folder, DWORD flags, const wchar_t* rename_only, FolderLook* look);

// TRUE when |path| is itself a folder that Windows or the user owns as a
// whole: the Windows and system folders, Program Files, the user profile,
// the Desktop, the documents, downloads, music, pictures, videos, saved
// games, the public folders, the application data and Start-menu folders,
// the temporary folder. Compared by what they are, not by spelling. Folders
// below them are not special.
BOOL IsSpecialFolder(const wchar_t* path);

// TRUE when |path| is, holds or lies inside the browser's user data
// (user_data.h), or is <local application data>\Kestrelon itself.
BOOL IsUserDataPlace(const wchar_t* path);

// TRUE when |path| lies on a network volume: a UNC path or a remote drive.
BOOL IsRemotePath(const wchar_t* path);

// The checks of a new target that do not look at what stands there: its
// shape, special folders, the user data, the payload folder |payload_folder|
// (NULL: none) itself or around it. Setup asks them before it makes the
// target's missing parents.
PathVerdict CheckInstallPlace(const wchar_t* path, const wchar_t* payload_folder);

// May setup replace |path| with the payload of |payload_folder|, whose
// deepest path below it has |payload_deepest| characters? The place's checks,
// then a look with kLookChange and kLookUsersMove. Accepted when nothing is
// there, an empty folder, or an installation (look->state tells which;
// look->list is what is ours; look->survey.blocked what cannot change now).
// Refused: a folder that is not ours, an installation whose list is
// malformed, one that cannot be looked at, a new target on a network volume,
// and targets too deep for the payload below the staging folder or for the
// earlier installation below the work and staging folders.
PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder, size_t payload_deepest,
                               FolderLook* look);

// The checks of a registered folder that do not look at what stands there:
// its shape and special folders. The uninstaller asks them before it takes
// the lock, whose entry lies beside the folder.
PathVerdict CheckRemovalPlace(const wchar_t* path);

// May the uninstaller remove |path|, and what? A look with |flags|
// (kLookChange when the removal follows; |rename_only| the running first
// stage's file). kPathAccepted with look->state: nothing there (only the
// records go), empty (the folder goes too), or an installation (what its list
// names goes). kPathNotInstallation for a folder that is no installation of
// ours: it is left alone and only the records go. Anything else refuses the
// whole removal.
PathVerdict CheckRemovalTarget(const wchar_t* path, DWORD flags, const wchar_t* rename_only, FolderLook* look);

// A path refused, and why.
struct RefusedPath {
  const wchar_t* path;
  PathVerdict verdict;
  const FolderLook* look;  // or NULL
};

// The failure of |kind| for |refused|, told as |message| with two
// arguments: the path, and the reason (with the code of a failed look, or
// the line and reason of a malformed list, from |look|, which may be NULL).
// Its code is the look's (ERROR_SUCCESS without one).
RunOutcome RefusalFailure(StandardExit kind, MessageId message, const RefusedPath& refused);
