#include "work_voucher.h"

#include "bounded_string.h"
#include "handles.h"
#include "path_identity.h"
#include "product_names.h"
#include "registry_view.h"
#include "security_seam.h"

namespace {

// Version 1 (written by earlier releases) has no audience: its root tells it.
// Versions 1 and 2 hold 64-bit file IDs, which are whole on NTFS.
const DWORD kVoucherVersion = 3;
const DWORD kVoucherVersionWithoutHighIds = 2;
const DWORD kVoucherVersionWithoutAudience = 1;
// The largest marker a voucher holds, in characters.
const DWORD kMaxMarkerCharacters = 65536;

struct VoucherHead {
  DWORD version;
  DWORD volume;
  ULONGLONG work_id;  // the low halves of the IDs
  ULONGLONG stage_id;
  ULONGLONG earlier_id;
  DWORD audience;  // version 2 on
  DWORD reserved;
  ULONGLONG work_id_high;  // version 3 on: the high halves (ReFS)
  ULONGLONG stage_id_high;
  ULONGLONG earlier_id_high;
};
// A version 1 head ends before the audience, a version 2 head before the
// high halves.
const DWORD kHeadWithoutAudience = 32;
const DWORD kHeadWithoutHighIds = 40;

// The value's name: the work folder's canonical path, upper-cased, so that
// every spelling of it finds the same record.
BOOL ValueName(const wchar_t* work, PathBuffer out) {
  if (!CanonicalPath(work, out) && CopyBounded(out, kPathCapacity, work) != kBoundedOk) return FALSE;
  int length = (int)TextLength(out);
  return length > 0 && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, out, length, out, length) == length;
}

LONG WriteIn(HKEY root, const wchar_t* name, const BYTE* data, DWORD bytes) {
  OwnedKey key;
  LONG status = CreateRegistryKey(root, kVoucherKey, KEY_SET_VALUE, key.out());
  if (status == ERROR_SUCCESS) status = RegSetValueExW(key.get(), name, 0, REG_BINARY, data, bytes);
  return status;
}

// Reads the value |name| under |root| into a new heap block.
BOOL ReadIn(HKEY root, const wchar_t* name, BYTE** data, DWORD* bytes) {
  OwnedKey key;
  *data = NULL;
  if (OpenRegistryKey(root, kVoucherKey, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) return FALSE;
  DWORD type = 0;
  *bytes = 0;
  LONG status = RegQueryValueExW(key.get(), name, NULL, &type, NULL, bytes);
  BOOL fits = status == ERROR_SUCCESS && type == REG_BINARY && *bytes >= kHeadWithoutAudience &&
              *bytes <= sizeof(VoucherHead) + kMaxMarkerCharacters * sizeof(wchar_t);
  if (fits) *data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, *bytes + sizeof(wchar_t)));
  DWORD read = *bytes;
  fits = *data != NULL && RegQueryValueExW(key.get(), name, NULL, &type, *data, &read) == ERROR_SUCCESS &&
         read == *bytes && type == REG_BINARY;
  if (!fits && *data != NULL) HeapFree(GetProcessHeap(), 0, *data);
  if (!fits) *data = NULL;
  return fits;
}

// TRUE when the key |path| under |root| opens and holds neither subkeys nor values.
BOOL KeyIsEmpty(HKEY root, const wchar_t* path) {
  OwnedKey key;
  DWORD subkeys = 1, values = 1;
  return OpenRegistryKey(root, path, KEY_QUERY_VALUE, key.out()) == ERROR_SUCCESS &&
         RegQueryInfoKeyW(key.get(), NULL, NULL, NULL, &subkeys, NULL, NULL, &values, NULL, NULL, NULL, NULL) ==
             ERROR_SUCCESS &&
         subkeys == 0 && values == 0;
}

// Deletes the voucher key of |root| and the setup key above it when nothing
// is left in them (a key with values would go with them).
void DeleteEmptyKeys(HKEY root) {
  const wchar_t* const levels[] = {kVoucherKey, kSetupKey};
  for (size_t i = 0; i < CountOf(levels); ++i) {
    if (!KeyIsEmpty(root, levels[i]) || DeleteRegistryKey(root, levels[i]) != ERROR_SUCCESS) return;
  }
}

// Deletes the value |name| of the voucher key of |root|; FALSE when that key
// does not open.
BOOL DeleteVoucherValue(HKEY root, const wchar_t* name) {
  OwnedKey key;
  if (OpenRegistryKey(root, kVoucherKey, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return FALSE;
  RegDeleteValueW(key.get(), name);
  return TRUE;
}

}  // namespace

BOOL HandleIdentity(HANDLE handle, DWORD* volume, FileId* id) {
  return QueryFileIdentity(handle, volume, id) == ERROR_SUCCESS && (id->low != 0 || id->high != 0);
}

DWORD WriteVoucher(const wchar_t* work, VoucherRoots roots, const Voucher& voucher, const MarkerText& marker,
                   HKEY* root) {
  const size_t length = marker.length;
  PathBuffer name;
  if (!ValueName(work, name)) return ERROR_FILENAME_EXCED_RANGE;
  if (length > kMaxMarkerCharacters) return ERROR_FILE_TOO_LARGE;
  DWORD bytes = (DWORD)(sizeof(VoucherHead) + length * sizeof(wchar_t));
  OwnedHeap<BYTE> data(static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, bytes)));
  if (data.get() == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  VoucherHead head = {kVoucherVersion,          voucher.volume,           voucher.work_id.low,
                      voucher.stage_id.low,     voucher.earlier_id.low,   (DWORD)voucher.audience,
                      0,                        voucher.work_id.high,     voucher.stage_id.high,
                      voucher.earlier_id.high};
  CopyMemory(data.get(), &head, sizeof(head));
  CopyMemory(data.get() + sizeof(head), marker.text, length * sizeof(wchar_t));
  HKEY where = roots == kVouchersOfMachine || voucher.audience == kAudienceMachine ? HKEY_LOCAL_MACHINE
                                                                                  : HKEY_CURRENT_USER;
  LONG status = WriteIn(where, name, data.get(), bytes);
  // Without an administrator's rights the machine's root refuses: the record
  // is then the user's, which no run for all users or elevated trusts (it
  // leaves such a folder and says so), but the live run needs none.
  if (status != ERROR_SUCCESS && where == HKEY_LOCAL_MACHINE) {
    where = HKEY_CURRENT_USER;
    status = WriteIn(where, name, data.get(), bytes);
  }
  if (root != NULL) *root = where;
  return (DWORD)status;
}

VoucherRoots VoucherRootsFor(BOOL machine_wide) {
  wchar_t sid[kSidTextCapacity];
  BOOL system = CurrentUserSidText(sid, CountOf(sid)) && SameText(sid, L"S-1-5-18");
  return machine_wide || system || Security.elevated() ? kVouchersOfMachine : kVouchersOfUserOrMachine;
}

BOOL ReadVoucher(const wchar_t* work, VoucherRoots trusted, Voucher* voucher, wchar_t** marker, HKEY* root) {
  *marker = NULL;
  PathBuffer name;
  if (!ValueName(work, name)) return FALSE;
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  size_t count = trusted == kVouchersOfMachine ? 1 : 2;
  for (size_t i = 0; i < count; ++i) {
    OwnedHeap<BYTE> data;
    DWORD bytes = 0;
    if (!ReadIn(roots[i], name, data.out(), &bytes)) continue;
    VoucherHead head;
    ZeroMemory(&head, sizeof(head));
    CopyMemory(&head, data.get(), kHeadWithoutAudience);
    DWORD head_bytes = head.version == kVoucherVersionWithoutAudience ? kHeadWithoutAudience
                       : head.version == kVoucherVersionWithoutHighIds ? kHeadWithoutHighIds
                                                                       : sizeof(head);
    if (head.version < kVoucherVersionWithoutAudience || head.version > kVoucherVersion || bytes < head_bytes) {
      continue;
    }
    CopyMemory(&head, data.get(), head_bytes);
    DWORD characters = (DWORD)((bytes - head_bytes) / sizeof(wchar_t));
    // Before the audience was recorded, the root told it.
    if (head.version == kVoucherVersionWithoutAudience) {
      head.audience = roots[i] == HKEY_LOCAL_MACHINE ? kAudienceMachine : kAudienceUser;
    }
    // The text goes into a block of its own, terminated.
    wchar_t* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (characters + 1) * sizeof(wchar_t)));
    if (text != NULL) {
      CopyMemory(text, data.get() + head_bytes, characters * sizeof(wchar_t));
      text[characters] = L'\0';
    }
    if (text == NULL) return FALSE;
    voucher->audience = (FolderAudience)head.audience;
    voucher->volume = head.volume;
    voucher->work_id.low = head.work_id;
    voucher->work_id.high = head.work_id_high;
    voucher->stage_id.low = head.stage_id;
    voucher->stage_id.high = head.stage_id_high;
    voucher->earlier_id.low = head.earlier_id;
    voucher->earlier_id.high = head.earlier_id_high;
    *marker = text;
    *root = roots[i];
    return TRUE;
  }
  return FALSE;
}

void WithdrawVoucher(const wchar_t* work) {
  PathBuffer name;
  if (!ValueName(work, name)) return;
  const HKEY roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  for (size_t i = 0; i < CountOf(roots); ++i) {
    if (DeleteVoucherValue(roots[i], name)) DeleteEmptyKeys(roots[i]);
  }
}
