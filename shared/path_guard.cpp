#include "path_guard.h"

#include <shlobj.h>

#include "bounded_string.h"
#include "handles.h"
#include "product_names.h"
#include "shell_ops.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

BOOL IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - L'a' + L'A') : c; }

// Characters that no file or folder name holds. The colon of a drive is
// skipped by the caller; any other colon would name an alternate data stream.
BOOL IsForbiddenCharacter(wchar_t c) {
  if (c < 32) return TRUE;
  switch (c) {
    case L'/': case L':': case L'<': case L'>': case L'"': case L'|': case L'?': case L'*':
      return TRUE;
    default:
      return FALSE;
  }
}

// Does the part [begin, end) name a device? Windows maps these names, with any
// extension, to devices in every folder.
BOOL IsDeviceName(const wchar_t* begin, const wchar_t* end) {
  size_t length = 0;
  while (begin + length < end && begin[length] != L'.') ++length;
  if (length < 3 || length > 4) return FALSE;
  wchar_t n[4];
  for (size_t i = 0; i < length; ++i) n[i] = Upper(begin[i]);
  if (length == 3) {
    return (n[0] == L'C' && n[1] == L'O' && n[2] == L'N') ||
           (n[0] == L'P' && n[1] == L'R' && n[2] == L'N') ||
           (n[0] == L'A' && n[1] == L'U' && n[2] == L'X') ||
           (n[0] == L'N' && n[1] == L'U' && n[2] == L'L');
  }
  BOOL com = n[0] == L'C' && n[1] == L'O' && n[2] == L'M';
  BOOL lpt = n[0] == L'L' && n[1] == L'P' && n[2] == L'T';
  return (com || lpt) && n[3] >= L'1' && n[3] <= L'9';
}

// Checks the parts of |rest| (the text after "X:\" or "\\server\share\").
// |length| excludes at most one trailing backslash.
PathVerdict CheckParts(const wchar_t* rest, size_t length) {
  if (length == 0) return kPathRoot;
  const wchar_t* end = rest + length;
  const wchar_t* part = rest;
  while (part <= end) {
    const wchar_t* stop = part;
    while (stop < end && *stop != L'\\') ++stop;
    size_t size = (size_t)(stop - part);
    if (size == 0) return kPathNotFull;  // "\\" inside the path
    if (part[size - 1] == L'.' || part[size - 1] == L' ') return kPathDotParts;
    if (IsDeviceName(part, stop)) return kPathDeviceName;
    part = stop + 1;
  }
  return kPathAccepted;
}

// Length of |path| without one trailing backslash.
size_t TrimmedLength(const wchar_t* path) {
  size_t length = BoundedLength(path, kPathCapacity);
  if (length > 0 && path[length - 1] == L'\\') --length;
  return length;
}

BOOL SameFolder(const wchar_t* a, const wchar_t* b) {
  size_t length = TrimmedLength(a);
  if (length == 0 || length != TrimmedLength(b)) return FALSE;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)length, b, (int)length) == CSTR_EQUAL;
}

const int kSpecialFolders[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS,
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
    CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO, CSIDL_FAVORITES, CSIDL_TEMPLATES,
    CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP,
    CSIDL_COMMON_STARTUP,
};

// TRUE when |inner| is |outer| or lies below it (letter case aside).
BOOL SameOrBelow(const wchar_t* inner, const wchar_t* outer) {
  size_t outer_length = TrimmedLength(outer);
  if (outer_length == 0 || TrimmedLength(inner) < outer_length) return FALSE;
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, inner, (int)outer_length, outer, (int)outer_length) !=
      CSTR_EQUAL) {
    return FALSE;
  }
  return inner[outer_length] == L'\0' || inner[outer_length] == L'\\';
}

// Does the deepest path below |folder| fit below the work folder of |path|?
// A folder that cannot be walked counts with what was seen; the in-use check
// that follows the guard reports it.
BOOL RoomBelowWorkFolder(const wchar_t* path, const wchar_t* folder) {
  size_t deepest = 0;
  DeepestRelativePath(folder, &deepest);
  return TrimmedLength(path) + WorkFolderOverhead() + 1 + deepest <= kPathCapacity - 1;
}

// What stands at the work folder's place: nothing, or a work folder of ours
// that the recovery of a killed run has not removed, is fine.
BOOL WorkFolderFree(const wchar_t* path) {
  PathBuffer work;
  if (!MakeWorkFolderPath(path, work)) return FALSE;
  return GetFileAttributesW(work) == INVALID_FILE_ATTRIBUTES || IsOwnWorkFolder(work);
}

// Verdict on what stands at an accepted-shape path, shared by both checks.
// Sets |*is_folder| when a real folder stands there.
PathVerdict CheckExisting(const wchar_t* path, BOOL* is_folder) {
  *is_folder = FALSE;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kPathAccepted;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return kPathIsFile;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kPathIsLink;
  *is_folder = TRUE;
  return kPathAccepted;
}

}  // namespace

BOOL IsSpecialFolder(const wchar_t* path) {
  PathBuffer folder;
  for (size_t i = 0; i < sizeof(kSpecialFolders) / sizeof(kSpecialFolders[0]); ++i) {
    if (GetSpecialFolder(kSpecialFolders[i], folder) == S_OK && SameFolder(path, folder)) return TRUE;
  }
  ZeroMemory(folder, sizeof(folder));
  DWORD length = GetTempPathW(kPathCapacity, folder);
  return length != 0 && length < kPathCapacity && SameFolder(path, folder);
}

PathVerdict CheckPathShape(const wchar_t* path) {
  if (path == NULL || path[0] == L'\0') return kPathEmpty;
  size_t length = BoundedLength(path, kPathCapacity);
  if (length == kPathCapacity) return kPathTooLong;

  const wchar_t* rest = NULL;
  if (IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
    rest = path + 3;
  } else if (path[0] == L'\\' && path[1] == L'\\') {
    // "\\?\" and "\\.\" pass the Win32 path rules by; only plain UNC paths are taken.
    const wchar_t* server = path + 2;
    const wchar_t* share = server;
    while (*share != L'\0' && *share != L'\\') ++share;
    if (share == server || *share == L'\0') return kPathNotFull;
    if (server[0] == L'?' || server[0] == L'.') return kPathNotFull;
    ++share;
    const wchar_t* after = share;
    while (*after != L'\0' && *after != L'\\') ++after;
    if (after == share) return kPathNotFull;
    rest = (*after == L'\0') ? after : after + 1;
  } else {
    return kPathNotFull;
  }

  const wchar_t* from = (path[1] == L':') ? path + 2 : path;
  for (const wchar_t* c = from; *c != L'\0'; ++c) {
    if (IsForbiddenCharacter(*c)) return kPathBadCharacters;
  }
  size_t rest_length = (size_t)(path + length - rest);
  if (rest_length > 0 && rest[rest_length - 1] == L'\\') --rest_length;
  return CheckParts(rest, rest_length);
}

size_t WorkFolderOverhead() {
  return TextLength(kWorkFolderSuffix) + 1 + TextLength(kWorkNewFolder);
}

BOOL HoldsProgramFile(const wchar_t* folder) {
  PathBuffer program;
  if (!JoinPath(program, kPathCapacity, folder, kProgramFile)) return FALSE;
  DWORD attributes = GetFileAttributesW(program);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder) {
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  if (IsSpecialFolder(path)) return kPathSpecialFolder;
  if (payload_folder != NULL) {
    if (SameOrBelow(path, payload_folder) || SameOrBelow(payload_folder, path)) return kPathHoldsPayload;
    if (!RoomBelowWorkFolder(path, payload_folder)) return kPathNoRoomForPayload;
  }
  BOOL is_folder = FALSE;
  verdict = CheckExisting(path, &is_folder);
  if (verdict != kPathAccepted) return verdict;
  if (is_folder && !HoldsProgramFile(path) && !FolderIsEmpty(path)) return kPathForeignFolder;
  if (is_folder && !RoomBelowWorkFolder(path, path)) return kPathNoRoomForPayload;
  return WorkFolderFree(path) ? kPathAccepted : kPathWorkFolderTaken;
}

PathVerdict CheckRemovalTarget(const wchar_t* path) {
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  if (IsSpecialFolder(path)) return kPathSpecialFolder;
  BOOL is_folder = FALSE;
  verdict = CheckExisting(path, &is_folder);
  if (verdict != kPathAccepted || !is_folder) return verdict;
  return HoldsProgramFile(path) ? kPathAccepted : kPathNotInstallation;
}

const wchar_t* DescribeVerdict(PathVerdict verdict) {
  switch (verdict) {
    case kPathAccepted: return L"it can be used";
    case kPathEmpty: return L"no folder was given";
    case kPathTooLong: return L"the path is longer than 259 characters";
    case kPathNotFull: return L"it is not a full path such as C:\\Program Files\\Kestrelon";
    case kPathBadCharacters: return L"it holds characters that a folder name cannot hold";
    case kPathRoot: return L"it is the root of a drive or share";
    case kPathDotParts: return L"it holds \".\" or \"..\" parts, or a name ending in a dot or blank";
    case kPathDeviceName: return L"it names a device";
    case kPathIsFile: return L"it is a file, not a folder";
    case kPathIsLink: return L"it is a link to another folder";
    case kPathSpecialFolder: return L"it is a folder of Windows or of the user, such as Program Files or the Desktop";
    case kPathForeignFolder:
      return L"it is neither empty nor a Kestrelon installation (it has no quarlix.exe at its top), so its files "
             L"may belong to someone else";
    case kPathNoRoomForPayload:
      return L"the path is too long for the browser's files, whose paths below it would pass 259 characters";
    case kPathNotInstallation: return L"it has no quarlix.exe at its top, so it is not a Kestrelon installation";
    case kPathHoldsPayload: return L"it is, holds or lies inside the folder Kestrelon with the files to install";
    case kPathWorkFolderTaken:
      return L"a folder of the same name followed by \"" KESTRELON_WORK_SUFFIX L"\" stands beside it, and setup did "
             L"not make it";
  }
  return L"it cannot be used";
}

HRESULT FormatRefusal(wchar_t* out, size_t capacity, const wchar_t* lead, const wchar_t* path,
                      PathVerdict verdict, const wchar_t* tail) {
  HRESULT result = CopyBounded(out, capacity, lead);
  const wchar_t* const parts[] = {L"\"", path != NULL ? path : L"", L"\": ", DescribeVerdict(verdict), L".", tail};
  if (result == kBoundedOk) result = AppendAll(out, capacity, parts, CountOf(parts));
  return result;
}
