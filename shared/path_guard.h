// The one place that decides whether a folder may be emptied (setup) or
// removed (uninstaller). Both programs delete recursively through the shell,
// so a wrong path here would wipe what the user owns: every recursive delete
// asks this guard first.
#pragma once
#include <windows.h>

enum PathVerdict {
  kPathAccepted = 0,
  kPathEmpty,            // no text at all
  kPathTooLong,          // more than 259 characters: would be cut
  kPathNotFull,          // not "X:\..." nor "\\server\share\..."
  kPathBadCharacters,    // characters no folder name holds, or a stream name
  kPathRoot,             // a drive or share root
  kPathDotParts,         // "." or ".." parts, or a part ending in a dot or blank
  kPathDeviceName,       // a part that names a device (CON, NUL, COM1, ...)
  kPathIsFile,           // an existing file, not a folder
  kPathIsLink,           // a junction or symbolic link
  kPathSpecialFolder,    // a folder of Windows or of the user: Program Files, the profile, the Desktop...
  kPathForeignFolder,    // an existing folder holding what is not ours
  kPathNotInstallation,  // an existing folder without quarlix.exe or uninstall.exe
  kPathNoRoomForPayload, // the payload's deepest file would not fit below it in 259 characters
};

// The shape checks only: no file-system access.
PathVerdict CheckPathShape(const wchar_t* path);

// TRUE when |path| (letter case and one trailing backslash aside) is itself a
// folder that Windows or the user owns as a whole: the Windows and system
// folders, Program Files, the user profile, the Desktop, the documents, the
// application data and Start-menu folders, the temporary folder. Folders
// below them are not special.
BOOL IsSpecialFolder(const wchar_t* path);

// May setup empty |path| and copy the payload into it? Accepted when nothing
// exists there, or an empty folder, or an earlier installation: a folder with
// quarlix.exe or uninstall.exe at its top, or whose top-level entries all also
// stand at the top of |payload_folder| (an earlier attempt that was cut short).
// Refused too when the payload's deepest path would not fit below |path|
// within 259 characters: the copy would fail half-way, and a shell copy can
// then put files beside the target instead of into it.
PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder);

// Length of the longest path below |folder|, relative to it (without the
// separating backslash); 0 for an empty or unreadable folder.
size_t DeepestRelativePath(const wchar_t* folder);

// May the uninstaller remove |path|? Accepted when nothing exists there (there
// is then nothing to delete) or when it is a folder with quarlix.exe or
// uninstall.exe at its top.
PathVerdict CheckRemovalTarget(const wchar_t* path);

// A short reason for a refusal, to be shown after the folder's name.
const wchar_t* DescribeVerdict(PathVerdict verdict);

// Builds the refusal text for |path| into |out| of |capacity| characters:
// |lead| + the quoted path + ": " + the reason + "." + |tail|.
void FormatRefusal(wchar_t* out, size_t capacity, const wchar_t* lead, const wchar_t* path,
                   PathVerdict verdict, const wchar_t* tail);
