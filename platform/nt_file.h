// File operations relative to a folder held open by handle, through the NT
// native interface (ntdll, reached through GetProcAddress; every Windows
// from XP on has these functions). Opening a child through its parent's
// handle, instead of by its full path, means that nobody can swap a folder
// above it for a link between the moment it was listed and the moment it is
// opened, renamed or deleted.
#pragma once
#include <windows.h>

// The Win32 code for an NTSTATUS (RtlNtStatusToDosError).
DWORD Win32FromNtStatus(LONG status);

// TRUE when the NT functions are there (they are on every Windows from XP on;
// FALSE would mean a broken system, and every operation then fails).
BOOL NtFilesAvailable();

// What to open: a folder, or anything but one.
enum NtOpenKind {
  kOpenFolder,
  kOpenNonFolder,
  kOpenAny,
};

// An entry named below a folder held open: |name|, |length| characters (one
// name or a relative path, not necessarily terminated), below |parent|.
struct RelativeName {
  HANDLE parent;
  const wchar_t* name;
  size_t length;
};

// Opens |at| with |access| and |share|. Never follows a link: a reparse
// point is opened as itself. ERROR_SUCCESS with |*out|, which the caller
// closes; otherwise the Win32 code and |*out| NULL. |at.parent| NULL:
// |at.name| is a full Win32 path, terminated.
DWORD OpenRelative(const RelativeName& at, DWORD access, DWORD share, NtOpenKind kind, HANDLE* out);

// Whether creating may open what already stands at the name.
enum CreateKind {
  kCreateOrOpen,
  kCreateOnlyNew,
};

// Creates the file |at| for |access| with |share|, or, for kCreateOrOpen,
// opens the one that stands there (never through a link: a reparse point is
// opened as itself). ERROR_SUCCESS with |*out|; ERROR_ALREADY_EXISTS for
// kCreateOnlyNew when anything stands there; otherwise the Win32 code.
DWORD CreateFileRelative(const RelativeName& at, DWORD access, DWORD share, CreateKind kind, HANDLE* out);

// Creates the new folder |at| with |security| (or NULL for the inherited
// access list) and returns it held open with |access|. ERROR_ALREADY_EXISTS
// when anything stands there: an existing folder is never taken for a new
// one.
DWORD CreateFolderRelative(const RelativeName& at, DWORD access, PSECURITY_DESCRIPTOR security, HANDLE* out);

// Opens, or creates, the folder |at| for this handle alone (no sharing), to
// be deleted when the handle closes, also when the process is killed: a
// lock. Never through a link.
DWORD CreateLockFolderRelative(const RelativeName& at, DWORD access, HANDLE* out);

// The file system's identity of the open file or folder (its file ID); 0
// when the file system keeps none.
DWORD QueryFileId(HANDLE handle, LONGLONG* id);

// A file's ID on its volume: the 128 bits that ReFS needs (NTFS's 64-bit
// ones are the same zero-extended, so records of either agree).
struct FileId {
  ULONGLONG low;
  ULONGLONG high;
};

// TRUE when |a| and |b| are the same ID.
inline BOOL SameFileId(const FileId& a, const FileId& b) { return a.low == b.low && a.high == b.high; }

// The volume serial number and the whole file ID of the open file or folder:
// the 128-bit ID where Windows gives it (FileIdInformation, Windows 8 on),
// else the 64-bit index. ERROR_SUCCESS, or the error of the query.
DWORD QueryFileIdentity(HANDLE handle, DWORD* volume, FileId* id);

// The attributes and the reparse tag of the open file or folder.
DWORD QueryAttributeTag(HANDLE handle, DWORD* attributes, DWORD* tag);

// Sets the attributes of the open entry (FILE_ATTRIBUTE_NORMAL for none).
// The handle needs FILE_WRITE_ATTRIBUTES.
DWORD SetAttributesByHandle(HANDLE handle, DWORD attributes);

// Marks the open entry for deletion; it goes when the last handle closes.
// The handle needs DELETE.
DWORD MarkForDeletion(HANDLE handle);

// Renames the open entry to |name| below the folder |new_parent|, never
// replacing what stands there. The handle needs DELETE.
DWORD RenameByHandle(HANDLE handle, HANDLE new_parent, const wchar_t* name, size_t length);

// The final path of the open entry ("\\?\C:\..."), links resolved, into
// |out| of |capacity| characters. FALSE where the system cannot tell (before
// Vista, or a file system that does not say).
BOOL FinalPathOf(HANDLE handle, wchar_t* out, DWORD capacity);

// TRUE where the system tells final paths (GetFinalPathNameByHandleW, Vista on).
BOOL FinalPathsAvailable();

// Tests only: answers in place of the system's, to take XP's road (no final
// paths, so that the reparse attribute is the only link defence) with an
// entry that reads as a reparse point, which Wine cannot make. NULL (the
// programs) for the system's own answers.
struct NtFileSeam {
  BOOL final_paths;                                               // what FinalPathsAvailable says
  DWORD (*attribute_tag)(HANDLE handle, DWORD* attributes, DWORD* tag);  // QueryAttributeTag
  DWORD (*file_id)(HANDLE handle, FileId* id);  // the 128-bit ID; NULL: the system's
};
void SetNtFileSeam(const NtFileSeam* seam);

// Capacity for final paths: they carry a "\\?\" or "\\?\UNC\" prefix and may
// be longer than the path that was opened.
const DWORD kFinalPathCapacity = 2 * MAX_PATH;

// One entry of a folder listing.
struct ListedEntry {
  const wchar_t* name;  // not terminated
  size_t name_length;
  DWORD attributes;
  ULONGLONG size;       // bytes, for files
  LONGLONG id;          // the file ID, 0 when the file system gives none
};

// The whole listing of one folder, read before any entry is acted on.
struct FolderListing {
  BYTE* block;      // process heap; FreeFolderListing releases it
  SIZE_T used;      // bytes of entries in |block|
  BOOL with_ids;    // entries carry file IDs
};

// Reads every entry of the folder |folder| (held open with
// FILE_LIST_DIRECTORY) into |listing|; "." and ".." are left out by
// NextListedEntry. ERROR_SUCCESS or the Win32 code (the listing is then
// empty).
DWORD ListFolder(HANDLE folder, FolderListing* listing);

// Walks a listing: |*cursor| starts at 0. FALSE after the last entry.
BOOL NextListedEntry(const FolderListing& listing, SIZE_T* cursor, ListedEntry* entry);

void FreeFolderListing(FolderListing* listing);

// Sharing violations are often passing (a virus scanner or the indexer opens
// a new file for a moment): the operations that change the tree try again
// this many times, this long apart, about two seconds in all.
const int kSharingRetries = 10;
const DWORD kSharingRetryPauseMs = 200;

// Tries |operation| again while it fails with a sharing violation, up to
// kSharingRetries times, logging each retry under |step| with |path|.
typedef DWORD (*RetriedOperation)(void* context);
DWORD RetryWhileShared(RetriedOperation operation, void* context, const char* step, const wchar_t* path);

// The same for a rename, which NTFS also refuses with access denied (not a
// sharing violation) while any file inside the folder is open: a scanner
// that opens each new file of a fresh folder makes it fail for a moment.
// A denial that lasts fails as it did, after the same bounded time.
DWORD RetryWhileHeld(RetriedOperation operation, void* context, const char* step, const wchar_t* path);
