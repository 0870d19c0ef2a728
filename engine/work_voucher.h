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
#include "nt_file.h"

struct Voucher {
  FolderAudience audience;  // whose the folders are: the access list they must have
  DWORD volume;          // the volume's serial number
  FileId work_id;        // the work folder's file ID
  FileId stage_id;       // the staging folder's, once made (0 before)
  FileId earlier_id;     // the earlier installation's (0 when there was none)
};

// The roots a run trusts vouchers from. Under UAC an administrator's
// unelevated programs write the same HKEY_CURRENT_USER as its elevated ones
// and own the folders they make, so a voucher there proves nothing to a run
// that acts for all users.
enum VoucherRoots {
  kVouchersOfUserOrMachine,  // a per-user run: HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER
  kVouchersOfMachine,        // HKEY_LOCAL_MACHINE alone
};

// The roots for a run on an installation for all users when |machine_wide|:
// HKEY_LOCAL_MACHINE alone there, and for every elevated or SYSTEM run.
VoucherRoots VoucherRootsFor(BOOL machine_wide);

// The volume and whole file ID of the open |handle| (QueryFileIdentity).
// FALSE when the file system tells none.
BOOL HandleIdentity(HANDLE handle, DWORD* volume, FileId* id);

// A marker's text: |length| characters, not necessarily terminated.
struct MarkerText {
  const wchar_t* text;
  size_t length;
};

// Writes the voucher for the work folder |work| with the marker text
// |marker|, where a run that trusts |roots| reads it back: under
// HKEY_LOCAL_MACHINE for kVouchersOfMachine or a machine-wide audience,
// under HKEY_CURRENT_USER otherwise or when HKEY_LOCAL_MACHINE refuses this
// user (no later run for all users trusts it there). |*root| (or NULL) tells
// where. ERROR_SUCCESS or the registry's error.
DWORD WriteVoucher(const wchar_t* work, VoucherRoots roots, const Voucher& voucher, const MarkerText& marker,
                   HKEY* root);


// Reads the voucher of |work| from |roots| (HKEY_LOCAL_MACHINE first): TRUE
// with |voucher|, the marker text in |*marker| (process heap, terminated;
// the caller frees it) and the root it was found in.
BOOL ReadVoucher(const wchar_t* work, VoucherRoots roots, Voucher* voucher, wchar_t** marker, HKEY* root);

// Withdraws the voucher of |work| from both roots (and the key that held it,
// once empty). Harmless when there is none.
void WithdrawVoucher(const wchar_t* work);
