// The access lists of the folders the programs make (the installation, its
// staging and work folders, the uninstaller's private temporary folder) and
// the check before they act on a folder that a stopped run left. On a machine
// with several users, a folder that others can write is a folder others can
// steer: ours are made with a protected list of their own from the start, and
// one is ours only while its list still is.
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

// Capacity of a SID's text ("S-1-5-21-...").
const size_t kSidTextCapacity = 192;
// Capacity of the access lists' texts.
const size_t kSecurityTextCapacity = 512;

// What an access list's text carries beyond its entries.
struct SecurityTextExtras {
  BOOL with_owner;  // Administrators as the owner (kAudienceMachine only)
  BOOL labeled;     // a high mandatory label that no lower process may write
                    // through (Vista on, for an elevated run)
};

// The SDDL text of the access list for |audience|, for the user whose SID
// text is |user_sid|, with |extras|, into |out| of |capacity| characters.
// Pure.
BOOL FolderSecurityText(FolderAudience audience, const wchar_t* user_sid, SecurityTextExtras extras, wchar_t* out,
                        size_t capacity);

// Creates the new folder |path| (its parent must exist; no link is followed
// to it) with the access list of |audience| from the start, and, for a
// private folder of an elevated run, the high label. |*out| (or NULL)
// receives it held open with |access|. ERROR_ALREADY_EXISTS when anything
// stands there: an existing folder is never taken for a new one.
DWORD CreateProtectedFolder(const wchar_t* path, FolderAudience audience, DWORD access, HANDLE* out);

// Makes |path| and the folders above it that are not there, each with the
// access list of |audience| from the start. ERROR_SUCCESS when it stands.
DWORD CreateMissingFolders(const wchar_t* path, FolderAudience audience);

// Sets the access list of |audience| on the held |folder| (opened with
// WRITE_DAC), protected from its parent's.
DWORD ProtectHeldFolder(HANDLE folder, FolderAudience audience);

// The decision: is a folder or file with |owner| and |dacl| one that only the
// rightful users of |audience| could have made and can change? The rightful
// users are Administrators and SYSTEM, and, for the user's folders, |user|
// (the running user; for a machine-wide folder too when |user_is_admin|, an
// elevated run). The owner must be Administrators, SYSTEM or |user|; no entry
// of the list may grant anyone else the right to write, append, delete,
// change the list or the owner (a list that is missing grants everything).
// Pure.
BOOL ProtectedFor(PSID owner, PACL dacl, FolderAudience audience, PSID user, BOOL user_is_admin);

// Whether the open |handle| is ours by its owner and list for |audience|:
// ERROR_SUCCESS; ERROR_INVALID_OWNER or ERROR_INVALID_ACL when not;
// ERROR_NOT_SUPPORTED when the volume of |path| keeps no lists (nothing can be
// told there: the caller decides); or the error of the look.
DWORD CheckTrustedOwner(HANDLE handle, const wchar_t* path, FolderAudience audience);

// TRUE when someone else than Administrators, SYSTEM, the installer service
// and the running user may change what is in the open folder |handle|;
// |who| (kSidTextCapacity characters) names the first such account by its SID.
BOOL OthersMayChange(HANDLE handle, wchar_t* who);

// TRUE when someone else than those may rename or replace the open folder
// |folder|: delete it (or change its list or owner), or delete entries of
// the open folder |parent| that holds it. |who| as above.
BOOL OthersMayRename(HANDLE folder, HANDLE parent, wchar_t* who);

// The account |sid| as "DOMAIN\\name" (or its SID when it has no name) into
// |out| of |capacity| characters; "unknown" for none.
void AccountNameOf(PSID sid, wchar_t* out, size_t capacity);

// Finds the first folder, from |path| itself up to the folder below its
// volume's root, that someone else than Administrators, SYSTEM, the
// installer service and the running user may rename or replace
// (OthersMayRename): TRUE with it in |folder| and the account in |who|.
// Folders that are not there are passed over (they are to be made).
BOOL FindRenamableFolderAbove(const wchar_t* path, wchar_t* folder, wchar_t* who, size_t who_capacity);

// The current user's SID as text into |out| of |capacity| characters. FALSE
// when it cannot be had.
BOOL CurrentUserSidText(wchar_t* out, size_t capacity);
