// The one place that decides whether a folder may be emptied (setup) or
// removed (uninstaller). Both programs delete recursively through the shell,
// so a wrong path here would wipe what the user owns: every recursive delete
// asks this guard first.
#pragma once
#include <windows.h>

enum PathVerdict {
  kPathAccepted = 0,
  kPathEmpty,             // no text at all
  kPathTooLong,           // more than 259 characters: would be cut
  kPathNotFull,           // not "X:\..." nor "\\server\share\..."
  kPathBadCharacters,     // characters no folder name holds, or a stream name
  kPathRoot,              // a drive or share root
  kPathDotParts,          // "." or ".." parts, or a part ending in a dot or blank
  kPathDeviceName,        // a part that names a device (CON, NUL, COM1, ...)
  kPathIsFile,            // an existing file, not a folder
  kPathIsLink,            // a junction or symbolic link
  kPathSpecialFolder,     // a folder of Windows or of the user: Program Files, the profile, the Desktop...
  kPathForeignFolder,     // setup: a folder that is neither empty nor an installation
  kPathNotInstallation,   // uninstaller: a folder without quarlix.exe at its top
  kPathNoRoomForPayload,  // the payload's deepest file would not fit below it in 259 characters
  kPathHoldsPayload,      // setup: the payload folder itself, inside it, or holding it
  kPathWorkFolderTaken,   // setup: a folder of that name and ".Kestrelon-work" that is not ours stands beside it
};

// The shape checks only: no file-system access.
PathVerdict CheckPathShape(const wchar_t* path);

// TRUE when |path| (letter case and one trailing backslash aside) is itself a
// folder that Windows or the user owns as a whole: the Windows and system
// folders, Program Files, the user profile, the Desktop, the documents, the
// application data and Start-menu folders, the temporary folder. Folders
// below them are not special.
BOOL IsSpecialFolder(const wchar_t* path);

// May setup replace |path| with the payload of |payload_folder|? Accepted
// when nothing exists there, or an empty folder, or an earlier installation:
// a folder with quarlix.exe at its top. Every other folder is refused, and so
// is a target that is, holds or lies inside the payload folder. Refused too
// when the deepest path of the payload, or of the folder there now, would
// not fit in 259 characters below the work folder beside the target (where
// the payload is staged and the earlier files are set aside), or when a
// folder stands at the work folder's place that is not a work folder of
// ours. |payload_folder| may be NULL (no depth and overlap checks).
PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder);

// How many characters the work folder adds to a path below the target: the
// suffix, the separator and the name of its "new" or "old" folder.
size_t WorkFolderOverhead();

// May the uninstaller remove |path|? Accepted when nothing exists there (there
// is then nothing to delete) or when it is a folder with quarlix.exe at its
// top.
PathVerdict CheckRemovalTarget(const wchar_t* path);

// TRUE when a file (not a folder) named quarlix.exe stands at the top of
// |folder|: the mark of an installation.
BOOL HoldsProgramFile(const wchar_t* folder);

// A short reason for a refusal, to be shown after the folder's name.
const wchar_t* DescribeVerdict(PathVerdict verdict);

// Builds the refusal text for |path| into |out| of |capacity| characters:
// |lead| + the quoted path + ": " + the reason + "." + |tail|. A text that
// does not fit is cut; the result tells (kBoundedOk or kBoundedTruncated).
HRESULT FormatRefusal(wchar_t* out, size_t capacity, const wchar_t* lead, const wchar_t* path,
                      PathVerdict verdict, const wchar_t* tail);
