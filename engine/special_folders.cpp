// Folders that Windows or the user owns as a whole, which neither program
// ever replaces or removes.
#include "path_guard.h"

#include <shlobj.h>

#include "bounded_string.h"
#include "path_identity.h"
#include "shell_ops.h"
#include "system_library.h"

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

// A path as it is compared with the special folders: its identity when it
// exists, its canonical form when it does not, and whether nothing at all
// stands there.
struct ComparedPath {
  const wchar_t* path;
  BOOL exists;
  FileIdentity identity;
  PathBuffer form;
  BOOL form_known;
  BOOL absent;
};

// Does |compared| name |folder|?
BOOL NamesFolder(const ComparedPath& compared, const wchar_t* folder) {
  if (compared.exists) {
    FileIdentity other;
    if (IdentityOf(folder, &other)) return SameIdentity(other, compared.identity);
  }
  if (SamePathText(compared.path, folder)) return TRUE;
  if (!compared.form_known) return FALSE;
  if (SamePathText(compared.form, folder)) return TRUE;
  // A path where nothing stands is no folder that exists, in any spelling:
  // only an absent folder needs its canonical form (the shell gives long forms).
  if (compared.absent && GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES) return FALSE;
  PathBuffer folder_form;
  return CanonicalPath(folder, folder_form) && SamePathText(compared.form, folder_form);
}

}  // namespace

BOOL IsSpecialFolder(const wchar_t* path) {
  ComparedPath compared;
  compared.path = path;
  compared.exists = IdentityOf(path, &compared.identity);
  compared.form_known = !compared.exists && CanonicalPath(path, compared.form);
  compared.absent = FALSE;
  if (!compared.exists && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    compared.absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  PathBuffer folder;
  for (size_t i = 0; i < CountOf(kSpecialFolders); ++i) {
    if (GetSpecialFolder(kSpecialFolders[i], folder) == S_OK && NamesFolder(compared, folder)) {
      return TRUE;
    }
  }
  for (size_t i = 0; i < CountOf(kKnownFolders); ++i) {
    if (KnownFolder(kKnownFolders[i], folder) && NamesFolder(compared, folder)) {
      return TRUE;
    }
  }
  ZeroMemory(folder, sizeof(folder));
  DWORD length = GetTempPathW(kPathCapacity, folder);
  return length != 0 && length < kPathCapacity && NamesFolder(compared, folder);
}

