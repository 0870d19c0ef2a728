#include "path_guard.h"

#include <shlobj.h>

#include "bounded_string.h"
#include "handles.h"
#include "installed_location.h"
#include "path_identity.h"
#include "product_names.h"
#include "shell_ops.h"
#include "system_library.h"
#include "tree_walk.h"
#include "work_folder.h"

namespace {

const int kSpecialFolders[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_FONTS,
    CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86,
    CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS,
    CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES, CSIDL_COMMON_VIDEO,
    CSIDL_FAVORITES, CSIDL_TEMPLATES, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
    CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP,
    CSIDL_COMMON_STARTUP,
};

// The known folders of Vista and later that have no CSIDL: Downloads, Saved
// Games, Links, Contacts, Searches, the public folders, the per-user programs.
const GUID kKnownFolders[] = {
    {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}},  // Downloads
    {0x4C5C32FF, 0xBB9D, 0x43B0, {0xB5, 0xB4, 0x2D, 0x72, 0xE5, 0x4E, 0xAA, 0xA4}},  // SavedGames
    {0xBFB9D5E0, 0xC6A9, 0x404C, {0xB2, 0xB2, 0xAE, 0x6D, 0xB6, 0xAF, 0x49, 0x68}},  // Links
    {0x56784854, 0xC6CB, 0x462B, {0x81, 0x69, 0x88, 0xE3, 0x50, 0xAC, 0xB8, 0x82}},  // Contacts
    {0x7D1D3A04, 0xDEBB, 0x4115, {0x95, 0xCF, 0x2F, 0x29, 0xDA, 0x29, 0x20, 0xDA}},  // SavedSearches
    {0xDFDF76A2, 0xC82A, 0x4D63, {0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85}},  // Public
    {0x3D644C9B, 0x1FB8, 0x4F30, {0x9B, 0x45, 0xF6, 0x70, 0x23, 0x5F, 0x79, 0xC0}},  // PublicDownloads
    {0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}},  // LocalAppDataLow
    {0x0762D272, 0xC50A, 0x4BB0, {0xA3, 0x82, 0x69, 0x7D, 0xCD, 0x72, 0x9B, 0x80}},  // UserProfiles
    {0x5CD7AEE2, 0x2219, 0x4A67, {0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB}},  // UserProgramFiles
};

typedef HRESULT(WINAPI* KnownFolderPathFn)(const GUID&, DWORD, HANDLE, wchar_t**);
typedef void(WINAPI* TaskMemFreeFn)(void*);

// The path of a known folder, where the system has it.
BOOL KnownFolder(const GUID& id, PathBuffer out) {
  KnownFolderPathFn known = LibraryFunction<KnownFolderPathFn>(GetModuleHandleW(L"shell32.dll"), "SHGetKnownFolderPath");
  if (known == NULL) return FALSE;
  PreloadSystemLibraries(kLibrariesForShellFolders);
  TaskMemFreeFn task_free = LibraryFunction<TaskMemFreeFn>(GetModuleHandleW(L"ole32.dll"), "CoTaskMemFree");
  wchar_t* path = NULL;
  BOOL found = SUCCEEDED(known(id, 0, NULL, &path)) && path != NULL && CopyBounded(out, kPathCapacity, path) == kBoundedOk;
  if (path != NULL && task_free != NULL) task_free(path);
  return found;
}

// Does |path| (with its identity when it exists, its canonical form when it
// does not, and whether nothing at all stands there) name |folder|?
BOOL NamesFolder(const wchar_t* path, BOOL exists, const FileIdentity& identity, const PathBuffer form,
                 BOOL form_known, BOOL absent, const wchar_t* folder) {
  if (exists) {
    FileIdentity other;
    if (IdentityOf(folder, &other)) return other.volume == identity.volume && other.index == identity.index;
  }
  if (SamePathText(path, folder)) return TRUE;
  if (!form_known) return FALSE;
  if (SamePathText(form, folder)) return TRUE;
  // A path where nothing stands is no folder that exists, in any spelling:
  // only an absent folder needs its canonical form (the shell gives long forms).
  if (absent && GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES) return FALSE;
  PathBuffer folder_form;
  return CanonicalPath(folder, folder_form) && SamePathText(form, folder_form);
}

// The local application data folders: the shell's, and LOCALAPPDATA's where
// it is set to a full path (Wine posing as XP sets one; real XP does not).
size_t LocalAppDataFolders(PathBuffer (&out)[2]) {
  size_t count = 0;
  if (GetSpecialFolder(CSIDL_LOCAL_APPDATA, out[count]) == S_OK) ++count;
  wchar_t variable[kPathCapacity + 2] = {0};
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", variable, kPathCapacity + 2);
  // The same folder twice is looked at once.
  if (length != 0 && length < kPathCapacity && CheckPathShape(variable) == kPathAccepted &&
      (count == 0 || !SamePathText(out[0], variable)) && CopyBounded(out[count], kPathCapacity, variable) == kBoundedOk) {
    ++count;
  }
  return count;
}

// Does the deepest path below |folder| fit below |path| with |overhead|
// characters added? A folder that cannot be walked counts with what was seen.
BOOL RoomBelow(const wchar_t* path, size_t overhead, const wchar_t* folder) {
  size_t deepest = 0;
  DeepestRelativePath(folder, &deepest);
  return TrimmedLength(path) + overhead + 1 + deepest <= kPathCapacity - 1;
}

// The older shape: quarlix.exe and uninstall.exe at the top.
BOOL HoldsProgramFiles(const wchar_t* folder) {
  const wchar_t* const names[] = {kProgramFile, kUninstallerFile};
  for (size_t i = 0; i < CountOf(names); ++i) {
    PathBuffer file;
    if (!JoinPath(file, kPathCapacity, folder, names[i])) return FALSE;
    DWORD attributes = GetFileAttributesW(file);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  }
  return TRUE;
}

const wchar_t* ReasonOf(PathVerdict verdict) {
  switch (verdict) {
    case kPathAccepted: return L"it can be used";
    case kPathEmpty: return L"no folder was given";
    case kPathTooLong: return L"the path is longer than 259 characters";
    case kPathNotFull: return L"it is not a full path such as C:\\Program Files\\" KESTRELON_PRODUCT;
    case kPathBadCharacters: return L"it holds characters that a folder name cannot hold";
    case kPathRoot: return L"it is the root of a drive or share";
    case kPathDotParts: return L"it holds \".\" or \"..\" parts, or a name ending in a dot or blank";
    case kPathDeviceName: return L"it names a device";
    case kPathIsFile: return L"it is a file, not a folder";
    case kPathIsLink: return L"it is a link to another folder";
    case kPathSpecialFolder: return L"it is a folder of Windows or of the user, such as Downloads";
    case kPathForeignFolder: return L"it is not empty and is no " KESTRELON_PRODUCT L" installation";
    case kPathNoRoomForPayload: return L"the browser's paths below it would pass 259 characters";
    case kPathNotInstallation: return L"it is no " KESTRELON_PRODUCT L" installation";
    case kPathHoldsPayload: return L"it is, holds or lies in the folder of the files to install";
    case kPathUnreachable: return L"it cannot be looked at now";
    case kPathBadList: return L"its list of installed files is damaged";
    case kPathUserData: return L"it is, holds or lies in the browser's user data";
    case kPathRemote: return L"it lies on a network volume";
    case kPathStoppedUpdate: return L"a setup run on it was stopped; run setup again to put it right";
  }
  return L"it cannot be used";
}

}  // namespace

void FreeFolderLook(FolderLook* look) { FreeInstallList(&look->list); }

PathVerdict VerdictForFailedLook(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kPathAccepted : kPathUnreachable;
}

PathVerdict InspectFolder(const wchar_t* folder, FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  look->state = kFolderAbsent;
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    look->code = GetLastError();
    return VerdictForFailedLook(look->code);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return kPathIsFile;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kPathIsLink;
  // A folder that opens as another one (a Unix link under Wine) is a link too.
  HANDLE handle = NULL;
  DWORD status = OpenFolderChecked(folder, 0, &handle);
  CloseHandleAndReset(&handle);
  if (status == kLinkRootError) return kPathIsLink;
  if (status != ERROR_SUCCESS) {
    look->code = status;
    return kPathUnreachable;
  }
  status = ReadInstallList(folder, &look->list, &look->problem);
  if (status == ERROR_INVALID_DATA) return kPathBadList;
  if (status == ERROR_SUCCESS && look->list.kind == kListInstalled) {
    look->state = kFolderListed;
    return kPathAccepted;
  }
  FreeInstallList(&look->list);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    look->code = status;
    return kPathUnreachable;
  }
  if (HoldsProgramFiles(folder) && RegistrationNamesFolder(folder, NULL)) {
    look->state = kFolderOlder;
    MakeAllButUserDataList(&look->list);
    return kPathAccepted;
  }
  if (FolderIsEmpty(folder)) {
    look->state = kFolderEmpty;
    return kPathAccepted;
  }
  status = GetLastError();
  if (status != ERROR_DIR_NOT_EMPTY) {
    look->code = status;
    return kPathUnreachable;
  }
  look->state = kFolderForeign;
  return kPathAccepted;
}

BOOL IsSpecialFolder(const wchar_t* path) {
  FileIdentity identity;
  BOOL exists = IdentityOf(path, &identity);
  PathBuffer form;
  BOOL form_known = !exists && CanonicalPath(path, form);
  BOOL absent = FALSE;
  if (!exists && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  PathBuffer folder;
  for (size_t i = 0; i < CountOf(kSpecialFolders); ++i) {
    if (GetSpecialFolder(kSpecialFolders[i], folder) == S_OK && NamesFolder(path, exists, identity, form, form_known, absent, folder)) {
      return TRUE;
    }
  }
  for (size_t i = 0; i < CountOf(kKnownFolders); ++i) {
    if (KnownFolder(kKnownFolders[i], folder) && NamesFolder(path, exists, identity, form, form_known, absent, folder)) {
      return TRUE;
    }
  }
  ZeroMemory(folder, sizeof(folder));
  DWORD length = GetTempPathW(kPathCapacity, folder);
  return length != 0 && length < kPathCapacity && NamesFolder(path, exists, identity, form, form_known, absent, folder);
}

BOOL IsUserDataPlace(const wchar_t* path) {
  PathBuffer local[2];
  size_t count = LocalAppDataFolders(local);
  for (size_t i = 0; i < count; ++i) {
    PathBuffer product, data;
    if (!JoinPath(product, kPathCapacity, local[i], kProductName) ||
        !JoinPath(data, kPathCapacity, local[i], kUserDataFolder)) {
      continue;
    }
    if (SamePlace(path, product) || PlaceIsOrBelow(path, data) || PlaceIsOrBelow(data, path)) return TRUE;
  }
  return FALSE;
}

BOOL IsRemotePath(const wchar_t* path) {
  if (IsUncPath(path)) return TRUE;
  wchar_t root[4] = {path[0], L':', L'\\', L'\0'};
  return path[0] != L'\0' && path[1] == L':' && GetDriveTypeW(root) == DRIVE_REMOTE;
}

PathVerdict CheckInstallTarget(const wchar_t* path, const wchar_t* payload_folder, FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  if (IsSpecialFolder(path)) return kPathSpecialFolder;
  if (IsUserDataPlace(path)) return kPathUserData;
  if (payload_folder != NULL && (PlaceIsOrBelow(path, payload_folder) || PlaceIsOrBelow(payload_folder, path))) {
    return kPathHoldsPayload;
  }
  verdict = InspectFolder(path, look);
  if (verdict != kPathAccepted) return verdict;
  if (look->state == kFolderForeign) return kPathForeignFolder;
  BOOL installation = look->state == kFolderListed || look->state == kFolderOlder;
  if (!installation && IsRemotePath(path)) return kPathRemote;
  if (payload_folder != NULL && !RoomBelow(path, StageOverhead(), payload_folder)) return kPathNoRoomForPayload;
  if (installation && !RoomBelow(path, WorkFolderOverhead(), path)) return kPathNoRoomForPayload;
  return kPathAccepted;
}

PathVerdict CheckRemovalTarget(const wchar_t* path, FolderLook* look) {
  ZeroMemory(look, sizeof(*look));
  PathVerdict verdict = CheckPathShape(path);
  if (verdict != kPathAccepted) return verdict;
  if (IsSpecialFolder(path)) return kPathSpecialFolder;
  verdict = InspectFolder(path, look);
  // A file or a link where the folder was registered is no installation.
  if (verdict == kPathIsFile || verdict == kPathIsLink) return kPathNotInstallation;
  if (verdict != kPathAccepted) return verdict;
  if (look->state == kFolderForeign) return kPathNotInstallation;
  if (look->state != kFolderAbsent && look->state != kFolderEmpty && !RoomBelow(path, WorkFolderOverhead(), path)) {
    return kPathNoRoomForPayload;
  }
  return kPathAccepted;
}

const wchar_t* DescribeVerdict(PathVerdict verdict) { return ReasonOf(verdict); }

HRESULT FormatRefusal(wchar_t* out, size_t capacity, const wchar_t* lead, const wchar_t* path,
                      PathVerdict verdict, const FolderLook* look, const wchar_t* tail) {
  HRESULT result = CopyBounded(out, capacity, lead);
  const wchar_t* const parts[] = {L"\"", path != NULL ? path : L"", L"\": ", DescribeVerdict(verdict)};
  if (result == kBoundedOk) result = AppendAll(out, capacity, parts, CountOf(parts));
  if (result == kBoundedOk && look != NULL && verdict == kPathUnreachable) {
    wchar_t digits[12];
    FormatUnsigned(digits, CountOf(digits), look->code);
    const wchar_t* const more[] = {L" (Win32 error code ", digits, L")"};
    result = AppendAll(out, capacity, more, CountOf(more));
  }
  if (result == kBoundedOk && look != NULL && verdict == kPathBadList && look->problem.reason != NULL) {
    wchar_t digits[12];
    FormatUnsigned(digits, CountOf(digits), look->problem.line);
    const wchar_t* const more[] = {
        L" (", look->problem.line != 0 ? L"line " : L"", look->problem.line != 0 ? digits : L"",
        look->problem.line != 0 ? L": " : L"", look->problem.reason,
        look->problem.entry[0] != L'\0' ? L": " : L"", look->problem.entry, L")"};
    result = AppendAll(out, capacity, more, CountOf(more));
  }
  const wchar_t* const end[] = {L".", tail};
  if (result == kBoundedOk) result = AppendAll(out, capacity, end, CountOf(end));
  return result;
}
