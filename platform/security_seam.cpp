/*
 * Puts the Windows calls for access lists, elevation and random bytes behind one table of function
 * pointers, Security, so that a caller reaches whichever function the table holds at that moment.
 * RealSecurityCalls builds its table afresh from the same functions, so it still gives the real
 * ones after Security has been changed. The calls that need DLLs loaded by name preload them
 * first.
 */
#include "security_seam.h"

#include <aclapi.h>

#include "nt_file.h"
#include "system_library.h"

namespace {

const DWORD kTokenElevation = 20;  // TokenElevation, Vista on

DWORD ReadSecurity(HANDLE handle, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) {
  PreloadSystemLibraries(kLibrariesForSecurity);
  return GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner, NULL,
                         dacl, NULL, descriptor);
}

DWORD ProtectList(HANDLE handle, PACL dacl) {
  PreloadSystemLibraries(kLibrariesForSecurity);
  // The protected flag keeps entries inherited from the parent folder out of the list.
  return SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         NULL, NULL, dacl, NULL);
}

BOOL KeepsLists(const wchar_t* path) {
  wchar_t root[MAX_PATH];
  DWORD flags = 0;
  // A volume that cannot be asked is taken to keep lists: its folders are
  // then checked, never trusted unchecked.
  if (!GetVolumePathNameW(path, root, MAX_PATH)) return TRUE;
  if (!GetVolumeInformationW(root, NULL, 0, NULL, NULL, &flags, NULL, 0)) return TRUE;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

BOOL Elevated() {
  HANDLE token = NULL;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  DWORD elevation = 0, size = 0;
  // A refused query ends the && early and counts as not elevated.
  BOOL elevated = GetTokenInformation(token, (TOKEN_INFORMATION_CLASS)kTokenElevation, &elevation,
                                      sizeof(elevation), &size) &&
                  elevation != 0;
  CloseHandle(token);
  return elevated;
}

typedef BOOLEAN(WINAPI* RandomFn)(void*, ULONG);

BOOL Random(void* bytes, ULONG count) {
  PreloadSystemLibraries(kLibrariesForRandom);
  RandomFn random = LibraryFunction<RandomFn>(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036");
  // A missing module or export arrives here as NULL and gives FALSE.
  return random != NULL && random(bytes, count);
}

}  // namespace

// Constant-initialized: the programs run no static constructors.
SecurityCalls Security = {ReadSecurity, ProtectList, CreateFolderRelative, KeepsLists, Elevated, Random};

SecurityCalls RealSecurityCalls() {
  SecurityCalls calls = {ReadSecurity, ProtectList, CreateFolderRelative, KeepsLists, Elevated, Random};
  return calls;
}
