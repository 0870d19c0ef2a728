#include "folder_security.h"

#include <sddl.h>

#include "bounded_string.h"
#include "handles.h"
#include "path_open.h"
#include "path_shape.h"
#include "security_seam.h"

namespace {

// Full control for the folder and everything in it, inherited; read and run
// (0x1200a9: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE) for users.
const wchar_t kProtected[] = L"D:P";
const wchar_t kAdministratorsFull[] = L"(A;OICI;FA;;;BA)";
const wchar_t kSystemFull[] = L"(A;OICI;FA;;;SY)";
const wchar_t kUsersReadRun[] = L"(A;OICI;0x1200a9;;;BU)";
const wchar_t kOwnerAdministrators[] = L"O:BA";
// Processes below high integrity may not write into it or what it holds.
const wchar_t kHighLabel[] = L"S:(ML;OICI;NW;;;HI)";
// The Windows installer service, which owns much of what Windows ships.
const wchar_t kInstallerService[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// What lets an account change a folder or what it holds: write, append,
// delete (itself or its entries), change the list or the owner.
const DWORD kMayChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                            WRITE_OWNER | GENERIC_ALL | GENERIC_WRITE;
// What lets an account rename or replace a folder: delete it, or change its
// list or owner so that it may; and, in the folder that holds it, delete
// what is inside.
const DWORD kRenameRights = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
const DWORD kReplaceInsideRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
const BYTE kAllowedAce = 0;          // ACCESS_ALLOWED_ACE_TYPE
const BYTE kAllowedCallbackAce = 9;  // ACCESS_ALLOWED_CALLBACK_ACE_TYPE
const BYTE kDeniedAce = 1;           // ACCESS_DENIED_ACE_TYPE
const BYTE kDeniedCallbackAce = 10;  // ACCESS_DENIED_CALLBACK_ACE_TYPE
const size_t kTokenUserBytes = 256;

DWORD TokenUserSid(BYTE* buffer, DWORD size, PSID* sid) {
  OwnedHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.out()) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
    return GetLastError();
  }
  DWORD needed = 0;
  DWORD status = GetTokenInformation(token.get(), TokenUser, buffer, size, &needed) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS) *sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return status;
}

BOOL IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(known);
  return CreateWellKnownSid(type, NULL, known, &size) && EqualSid(sid, known);
}

BOOL IsMachineAccount(PSID sid) {
  return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid);
}

// May |sid| change a folder of |audience| whose running user is |user|? An
// elevated user is one of the machine's administrators.
BOOL Rightful(PSID sid, FolderAudience audience, PSID user, BOOL user_is_admin) {
  if (IsWellKnown(sid, WinLocalSystemSid)) return TRUE;
  if (audience != kAudiencePrivate && IsWellKnown(sid, WinBuiltinAdministratorsSid)) return TRUE;
  return (audience != kAudienceMachine || user_is_admin) && user != NULL && EqualSid(sid, user);
}

// The SID of an entry that grants (|*allows|) or refuses something, and the
// rights; FALSE for an entry whose kind this code does not read.
BOOL ReadAce(void* ace, BOOL* allows, ACCESS_MASK* mask, PSID* sid) {
  const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
  if (header->AceType != kAllowedAce && header->AceType != kAllowedCallbackAce && header->AceType != kDeniedAce &&
      header->AceType != kDeniedCallbackAce) {
    return FALSE;
  }
  const ACCESS_ALLOWED_ACE* plain = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
  *allows = header->AceType == kAllowedAce || header->AceType == kAllowedCallbackAce;
  *mask = plain->Mask;
  *sid = (PSID)&plain->SidStart;
  return TRUE;
}

// The first account of |dacl| that may change the object though |rightful|
// says it may not; |*unknown| when an entry of an unread kind grants rights.
typedef BOOL (*RightfulFn)(PSID sid, void* context);
PSID FirstOtherWith(PACL dacl, DWORD rights, RightfulFn rightful, void* context, BOOL* unknown) {
  *unknown = FALSE;
  for (DWORD i = 0; dacl != NULL && i < dacl->AceCount; ++i) {
    void* ace = NULL;
    BOOL allows = FALSE;
    ACCESS_MASK mask = 0;
    PSID sid = NULL;
    if (!GetAce(dacl, i, &ace)) continue;
    if (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERIT_ONLY_ACE) continue;
    if (!ReadAce(ace, &allows, &mask, &sid)) {
      *unknown = TRUE;
      return NULL;
    }
    if (allows && (mask & rights) && !rightful(sid, context)) return sid;
  }
  return NULL;
}

PSID FirstOtherWriter(PACL dacl, RightfulFn rightful, void* context, BOOL* unknown) {
  return FirstOtherWith(dacl, kMayChangeRights, rightful, context, unknown);
}

struct AudienceContext {
  FolderAudience audience;
  PSID user;
  BOOL user_is_admin;
};

BOOL RightfulForAudience(PSID sid, void* context) {
  AudienceContext* audience = static_cast<AudienceContext*>(context);
  return Rightful(sid, audience->audience, audience->user, audience->user_is_admin);
}

BOOL RightfulBesideInstallation(PSID sid, void* context) {
  PSID installer = static_cast<PSID*>(context)[0];
  PSID user = static_cast<PSID*>(context)[1];
  return IsMachineAccount(sid) || (installer != NULL && EqualSid(sid, installer)) ||
         (user != NULL && EqualSid(sid, user));
}

DWORD MakeSecurity(FolderAudience audience, BOOL with_owner, BOOL labeled, PSECURITY_DESCRIPTOR* out) {
  *out = NULL;
  wchar_t user[kSidTextCapacity];
  if (!CurrentUserSidText(user, CountOf(user))) return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_NO_TOKEN;
  wchar_t text[kSecurityTextCapacity];
  SecurityTextExtras extras = {with_owner, labeled};
  if (!FolderSecurityText(audience, user, extras, text, CountOf(text))) return ERROR_INSUFFICIENT_BUFFER;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, out, NULL)) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

BOOL CurrentUserSidText(wchar_t* out, size_t capacity) {
  BYTE buffer[kTokenUserBytes];
  PSID sid = NULL;
  DWORD status = TokenUserSid(buffer, sizeof(buffer), &sid);
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  OwnedLocal<wchar_t*> text;
  if (!ConvertSidToStringSidW(sid, text.out())) return FALSE;
  return CopyBounded(out, capacity, text.get()) == kBoundedOk;
}

BOOL FolderSecurityText(FolderAudience audience, const wchar_t* user_sid, SecurityTextExtras extras, wchar_t* out,
                        size_t capacity) {
  if (capacity == 0) return FALSE;
  out[0] = L'\0';
  const wchar_t* label = extras.labeled ? kHighLabel : L"";
  if (audience == kAudienceMachine) {
    const wchar_t* const parts[] = {extras.with_owner ? kOwnerAdministrators : L"", kProtected, kAdministratorsFull,
                                    kSystemFull, kUsersReadRun, label};
    return AppendAll(out, capacity, parts, CountOf(parts)) == kBoundedOk;
  }
  const wchar_t* const parts[] = {kProtected, L"(A;OICI;FA;;;", user_sid, L")",
                                  audience == kAudienceUser ? kAdministratorsFull : L"", kSystemFull, label};
  return AppendAll(out, capacity, parts, CountOf(parts)) == kBoundedOk;
}

DWORD CreateProtectedFolder(const wchar_t* path, FolderAudience audience, DWORD access, HANDLE* out) {
  OwnedHandle held, parent;
  PathBuffer parent_path;
  const wchar_t* name = NULL;
  if (!SplitFolderPath(path, parent_path, &name)) return ERROR_INVALID_NAME;
  DWORD status = OpenFolderChecked(parent_path, FILE_ADD_SUBDIRECTORY, parent.out());
  BOOL labeled = audience == kAudiencePrivate && Security.elevated();
  // An owner of Administrators needs an administrator's token; without one
  // the folder is the user's.
  for (BOOL with_owner = audience == kAudienceMachine; status == ERROR_SUCCESS; with_owner = FALSE) {
    OwnedLocal<PSECURITY_DESCRIPTOR> security;
    status = MakeSecurity(audience, with_owner, labeled, security.out());
    if (status == ERROR_SUCCESS) {
      status = Security.create_folder({parent.get(), name, TrimmedLength(name)}, access, security.get(), held.out());
    }
    if (status != ERROR_INVALID_OWNER || !with_owner) break;
    status = ERROR_SUCCESS;
  }
  if (out != NULL) *out = held.release();
  return status;
}

DWORD ProtectHeldFolder(HANDLE folder, FolderAudience audience) {
  OwnedLocal<PSECURITY_DESCRIPTOR> security;
  DWORD status = MakeSecurity(audience, FALSE, FALSE, security.out());
  if (status != ERROR_SUCCESS) return status;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = NULL;
  return GetSecurityDescriptorDacl(security.get(), &present, &dacl, &defaulted) ? Security.protect(folder, dacl)
                                                                                 : GetLastError();
}

BOOL ProtectedFor(PSID owner, PACL dacl, FolderAudience audience, PSID user, BOOL user_is_admin) {
  if (owner == NULL || !IsValidSid(owner) || dacl == NULL) return FALSE;
  BOOL owner_rightful = IsMachineAccount(owner) || (user != NULL && EqualSid(owner, user));
  if (!owner_rightful) return FALSE;
  AudienceContext context = {audience, user, user_is_admin};
  BOOL unknown = FALSE;
  return FirstOtherWriter(dacl, RightfulForAudience, &context, &unknown) == NULL && !unknown;
}

DWORD CheckTrustedOwner(HANDLE handle, const wchar_t* path, FolderAudience audience) {
  if (!Security.keeps_lists(path)) return ERROR_NOT_SUPPORTED;
  PSID owner = NULL;
  PACL dacl = NULL;
  OwnedLocal<PSECURITY_DESCRIPTOR> security;
  DWORD status = Security.read(handle, &owner, &dacl, security.out());
  if (status != ERROR_SUCCESS) return status;
  BYTE buffer[kTokenUserBytes];
  PSID user = NULL;
  status = TokenUserSid(buffer, sizeof(buffer), &user);
  if (status == ERROR_SUCCESS && !ProtectedFor(owner, dacl, audience, user, Security.elevated())) {
    BOOL owner_rightful = owner != NULL && IsValidSid(owner) && (IsMachineAccount(owner) || EqualSid(owner, user));
    status = owner_rightful ? ERROR_INVALID_ACL : ERROR_INVALID_OWNER;
  }
  return status;
}

namespace {
// TRUE when someone else than Administrators, SYSTEM, the installer service
// and the running user holds any of |rights| on the open |handle|; |who|
// names the first by its SID.
BOOL OthersHold(HANDLE handle, DWORD rights, wchar_t* who) {
  who[0] = L'\0';
  PSID owner = NULL;
  PACL dacl = NULL;
  OwnedLocal<PSECURITY_DESCRIPTOR> security;
  if (Security.read(handle, &owner, &dacl, security.out()) != ERROR_SUCCESS) return FALSE;
  BYTE buffer[kTokenUserBytes];
  OwnedLocal<PSID> installer;
  // A failed conversion gives nothing to free.
  if (ConvertStringSidToSidW(kInstallerService, installer.out()) == FALSE) installer.release();
  PSID accounts[2] = {installer.get(), NULL};
  if (TokenUserSid(buffer, sizeof(buffer), &accounts[1]) != ERROR_SUCCESS) accounts[1] = NULL;
  BOOL unknown = FALSE;
  PSID other = dacl == NULL ? NULL : FirstOtherWith(dacl, rights, RightfulBesideInstallation, accounts, &unknown);
  BOOL others = dacl == NULL || unknown || other != NULL;
  OwnedLocal<wchar_t*> text;
  if (other != NULL && ConvertSidToStringSidW(other, text.out())) {
    if (CopyBounded(who, kSidTextCapacity, text.get()) != kBoundedOk) who[0] = L'\0';
  }
  return others;
}
}  // namespace

BOOL OthersMayChange(HANDLE handle, wchar_t* who) { return OthersHold(handle, kMayChangeRights, who); }

BOOL OthersMayRename(HANDLE folder, HANDLE parent, wchar_t* who) {
  return OthersHold(folder, kRenameRights, who) || OthersHold(parent, kReplaceInsideRights, who);
}
