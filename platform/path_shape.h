// The shape of a path, judged from its text alone: no file-system access.
// The guard, the log and the work folders share these rules.
#pragma once
#include <windows.h>

#include <stddef.h>

// Every verdict the guard can give; the shape check gives the first few.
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
  kPathForeignFolder,     // a folder that is neither empty nor an installation
  kPathNotInstallation,   // uninstaller: a folder that holds no installation of ours (left alone)
  kPathNoRoomForPayload,  // the payload's deepest file would not fit below it in 259 characters
  kPathHoldsPayload,      // setup: the payload folder itself, inside it, or holding it
  kPathUnreachable,       // it cannot be looked at (access denied, an offline share...): not "absent"
  kPathBadList,           // its installed-files list is malformed
  kPathUserData,          // it is, holds or lies inside the browser's user data
  kPathRemote,            // setup: a new target on a network volume
  kPathStoppedUpdate,     // uninstaller: a stopped update beside it, which setup puts right
};

// Shape checks only: empty, too long, not a full path, bad characters, a
// root, dot parts, device names.
PathVerdict CheckPathShape(const wchar_t* path);

// Characters that no file or folder name holds (controls, / : < > " | ? *).
// The colon of a drive is the caller's to skip; any other colon would name an
// alternate data stream.
BOOL IsForbiddenCharacter(wchar_t c);

// Length of |path| (at most 260 characters are looked at) without one
// trailing backslash.
size_t TrimmedLength(const wchar_t* path);

// TRUE when both texts name the same path: letter case and one trailing
// backslash aside. Empty texts are never the same.
BOOL SamePathText(const wchar_t* a, const wchar_t* b);

// TRUE when |inner| is |outer| or lies below it, by the same rules.
BOOL PathTextSameOrBelow(const wchar_t* inner, const wchar_t* outer);

// TRUE for a UNC path ("\\server\share\...").
BOOL IsUncPath(const wchar_t* path);

// Splits |path| (one trailing backslash aside) into its parent folder, into
// |parent| of MAX_PATH characters ("C:\" and "\\server\share" keep their
// form), and its last name, |*name| pointing into |path|. FALSE for a root
// or a path without a folder.
BOOL SplitFolderPath(const wchar_t* path, wchar_t* parent, const wchar_t** name);

// TRUE when |path| (|length| characters) is a plain relative path: names
// separated by single backslashes, none of them empty or ending in a dot or
// blank (which rules out "." and ".."), and no character that names cannot
// hold. Pure.
BOOL IsPlainRelativePath(const wchar_t* path, size_t length);
