#include "folder_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "bounded_string.h"
#include "handles.h"
#include "run_log.h"

namespace {

// Full control for the folder and everything in it, inherited; read and run
// (0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE) for users.
const wchar_t kProtected[] = L"D:P";
const wchar_t kAdministratorsFull[] = L"(A;OICI;FA;;;BA)";
const wchar_t kSystemFull[] = L"(A;OICI;FA;;;SY)";
const wchar_t kUsersReadRun[] = L"(A;OICI;0x1200a9;;;BU)";
const wchar_t kOwnerAdministrators[] = L"O:BA";

DWORD TokenUserSid(BYTE* buffer, DWORD size, PSID* sid) {
  HANDLE token = NULL;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return GetLastError();
  }
  DWORD needed = 0;
  DWORD status = GetTokenInformation(token, TokenUser, buffer, size, &needed) ? ERROR_SUCCESS : GetLastError();
  CloseHandleAndReset(&token);
  if (status == ERROR_SUCCESS) *sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return status;
}

BOOL IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(known);
  return CreateWellKnownSid(type, NULL, known, &size) && EqualSid(sid, known);
}

DWORD MakeSecurity(FolderAudience audience, BOOL with_owner, PSECURITY_DESCRIPTOR* out) {
  *out = NULL;
  wchar_t user[200];
  if (!CurrentUserSidText(user, CountOf(user))) return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_NO_TOKEN;
  wchar_t text[512];
  if (!FolderSecurityText(audience, user, with_owner, text, CountOf(text))) return ERROR_INSUFFICIENT_BUFFER;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, out, NULL)) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

BOOL CurrentUserSidText(wchar_t* out, size_t capacity) {
  BYTE buffer[256];
  PSID sid = NULL;
  DWORD status = TokenUserSid(buffer, sizeof(buffer), &sid);
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  wchar_t* text = NULL;
  if (!ConvertSidToStringSidW(sid, &text)) return FALSE;
  BOOL copied = CopyBounded(out, capacity, text) == kBoundedOk;
  LocalFree(text);
  return copied;
}

BOOL FolderSecurityText(FolderAudience audience, const wchar_t* user_sid, BOOL with_owner, wchar_t* out,
                        size_t capacity) {
  if (CopyBounded(out, capacity, L"") != kBoundedOk) return FALSE;
  if (audience == kAudienceMachine) {
    const wchar_t* const parts[] = {with_owner ? kOwnerAdministrators : L"", kProtected, kAdministratorsFull,
                                    kSystemFull, kUsersReadRun};
    return AppendAll(out, capacity, parts, CountOf(parts)) == kBoundedOk;
  }
  const wchar_t* const parts[] = {kProtected, L"(A;OICI;FA;;;", user_sid, L")",
                                  audience == kAudienceUser ? kAdministratorsFull : L"", kSystemFull};
  return AppendAll(out, capacity, parts, CountOf(parts)) == kBoundedOk;
}

BOOL VolumeKeepsAccessLists(const wchar_t* path) {
  wchar_t root[MAX_PATH];
  DWORD flags = 0;
  if (!GetVolumePathNameW(path, root, MAX_PATH)) return TRUE;
  if (!GetVolumeInformationW(root, NULL, 0, NULL, NULL, &flags, NULL, 0)) return TRUE;
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

DWORD CreateProtectedFolder(const wchar_t* path, FolderAudience audience) {
  if (!VolumeKeepsAccessLists(path)) {
    LogStep(L"no access lists on this volume", path, 0);
    return CreateDirectoryW(path, NULL) ? ERROR_SUCCESS : GetLastError();
  }
  // An owner of Administrators needs an administrator's token; without one
  // the folder is the user's.
  for (int with_owner = audience == kAudienceMachine ? 1 : 0; with_owner >= 0; --with_owner) {
    PSECURITY_DESCRIPTOR security = NULL;
    DWORD status = MakeSecurity(audience, with_owner, &security);
    if (status != ERROR_SUCCESS) return status;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
    status = CreateDirectoryW(path, &attributes) ? ERROR_SUCCESS : GetLastError();
    LocalFree(security);
    if (status != ERROR_INVALID_OWNER) return status;
  }
  return ERROR_INVALID_OWNER;
}

DWORD ProtectFolder(const wchar_t* path, FolderAudience audience) {
  if (!VolumeKeepsAccessLists(path)) return ERROR_SUCCESS;
  PSECURITY_DESCRIPTOR security = NULL;
  DWORD status = MakeSecurity(audience, FALSE, &security);
  if (status != ERROR_SUCCESS) return status;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = NULL;
  if (!GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted)) status = GetLastError();
  if (status == ERROR_SUCCESS) {
    status = SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, NULL, NULL,
                                   dacl, NULL);
  }
  LocalFree(security);
  return status;
}

BOOL IsTrustedOwner(PSID owner, PSID user) {
  if (owner == NULL || !IsValidSid(owner)) return FALSE;
  if (user != NULL && EqualSid(owner, user)) return TRUE;
  return IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid);
}

DWORD CheckTrustedOwner(HANDLE handle, const wchar_t* path) {
  if (!VolumeKeepsAccessLists(path)) {
    LogStep(L"no access lists: owner not checked", path, 0);
    return ERROR_SUCCESS;
  }
  PSID owner = NULL;
  PSECURITY_DESCRIPTOR security = NULL;
  DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, NULL, NULL, NULL,
                                 &security);
  if (status != ERROR_SUCCESS) return status;
  BYTE buffer[256];
  PSID user = NULL;
  status = TokenUserSid(buffer, sizeof(buffer), &user);
  if (status == ERROR_SUCCESS && !IsTrustedOwner(owner, user)) status = ERROR_INVALID_OWNER;
  LocalFree(security);
  return status;
}
