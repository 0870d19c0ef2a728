// The access lists of the folders the programs make (the installation, its
// staging and work folders, the uninstaller's private temporary folder) and
// the owner check before they trust a folder that a stopped run left. On a
// machine with several users, a folder that others can write is a folder
// others can steer: ours are protected from the inheritance of their parent.
#pragma once
#include <windows.h>

enum FolderAudience {
  // A machine-wide installation: owned by Administrators; Administrators and
  // SYSTEM have full control, users may read and run.
  kAudienceMachine,
  // The current user's: the user, Administrators and SYSTEM, nobody else.
  kAudienceUser,
  // A private folder: the user alone (and SYSTEM, which is the machine).
  kAudiencePrivate,
};

// The SDDL text of the access list for |audience|, for the user whose SID
// text is |user_sid|, into |out| of |capacity| characters. |with_owner|
// adds Administrators as the owner (kAudienceMachine only). Pure.
BOOL FolderSecurityText(FolderAudience audience, const wchar_t* user_sid, BOOL with_owner, wchar_t* out,
                        size_t capacity);

// TRUE when the volume that holds |path| keeps access lists (NTFS and the
// like; FAT32 and exFAT do not).
BOOL VolumeKeepsAccessLists(const wchar_t* path);

// Creates the new folder |path| (its parent must exist) with the access
// list of |audience|. ERROR_ALREADY_EXISTS when anything stands there: an
// existing folder is never taken for a new one.
DWORD CreateProtectedFolder(const wchar_t* path, FolderAudience audience);

// Gives the existing folder |path| the access list of |audience|, its
// entries inheriting it.
DWORD ProtectFolder(const wchar_t* path, FolderAudience audience);

// The decision: may a folder or file whose owner is |owner| be trusted by a
// process running as |user|? Only the user itself, Administrators and
// SYSTEM can own what the programs made.
BOOL IsTrustedOwner(PSID owner, PSID user);

// ERROR_SUCCESS when the owner of the open |handle| is trusted (or the
// volume of |path| keeps no access lists: nothing can be told there, and the
// log says so); ERROR_INVALID_OWNER when not; or the error of the look.
DWORD CheckTrustedOwner(HANDLE handle, const wchar_t* path);

// The current user's SID as text into |out| (capacity 200). FALSE when it
// cannot be had.
BOOL CurrentUserSidText(wchar_t* out, size_t capacity);
