// What vouches for a work folder: a record in the registry root of the
// installation's scope, which only the rightful users can write
// (HKEY_LOCAL_MACHINE: Administrators and SYSTEM; HKEY_CURRENT_USER: the
// user), written before the folder is used and withdrawn after it is gone.
// It names the folder by its volume and file ID, the staging folder and the
// earlier installation set aside by theirs, and holds the marker's text. A
// folder that someone else made, moved or renamed beside an installation has
// no record that names it, whatever its owner and marker say.
#pragma once
#include <windows.h>

#include "folder_security.h"

struct Voucher {
  DWORD volume;          // the volume's serial number
  ULONGLONG work_id;     // the work folder's file ID
  ULONGLONG stage_id;    // the staging folder's, once made (0 before)
  ULONGLONG earlier_id;  // the earlier installation's (0 when there was none)
};

// The volume and file ID of the open |handle|. FALSE when the file system
// tells none.
BOOL HandleIdentity(HANDLE handle, DWORD* volume, ULONGLONG* id);

// Writes the voucher for the work folder |work| with the marker text |marker|
// (|length| characters): under HKEY_LOCAL_MACHINE for kAudienceMachine,
// under HKEY_CURRENT_USER for the others or when HKEY_LOCAL_MACHINE refuses
// this user. |*root| (or NULL) tells where. ERROR_SUCCESS or the registry's
// error.
DWORD WriteVoucher(const wchar_t* work, FolderAudience audience, const Voucher& voucher, const wchar_t* marker,
                   size_t length, HKEY* root);

// Reads the voucher of |work| (HKEY_LOCAL_MACHINE first): TRUE with
// |voucher|, the marker text in |*marker| (process heap, terminated; the
// caller frees it) and the root it was found in.
BOOL ReadVoucher(const wchar_t* work, Voucher* voucher, wchar_t** marker, HKEY* root);

// Withdraws the voucher of |work| from both roots (and the key that held it,
// once empty). Harmless when there is none.
void WithdrawVoucher(const wchar_t* work);
