// The installed-files list: every file and folder that setup installed,
// relative to the installation's folder, each file with its size. Only what
// the list names is ever changed or removed by either program; everything
// else in the folder is the user's. A release may carry the same list (of
// the kind "release") in its payload folder, against which setup checks the
// payload before anything changes. docs/file-list.md gives the format:
//
//   Kestrelon file list 1 installed
//   F<TAB>1234<TAB>quarlix.exe
//   D<TAB>locales
//   F<TAB>56<TAB>locales\en-US.pak
//
// A release list of version 2 also gives each file's SHA-256, which setup
// checks the staged copy against; installations keep version 1, which
// earlier programs read:
//
//   Kestrelon file list 2 release
//   F<TAB>1234<TAB><64 hexadecimal digits><TAB>quarlix.exe
//
// UTF-8 without or with a byte-order mark, lines ending in LF or CR LF.
#pragma once
#include <windows.h>

#include "content_hash.h"

enum ListKind {
  kListInstalled,  // in an installation: what setup installed there
  kListRelease,    // in a release's payload folder: what it holds
};

struct ListEntry {
  const wchar_t* path;  // relative, terminated, inside InstallList::text
  const wchar_t* key;   // the same upper-cased, for lookups
  size_t length;
  ULONGLONG size;       // bytes, for files
  // A file's SHA-256, inside InstallList::digests; NULL for folders and in
  // lists without digests. A pointer, not the digest: most lists have none.
  const Sha256Digest* digest;
  BOOL folder;
};

struct InstallList {
  ListKind kind;
  // An installation made before the list existed: everything in it counts as
  // listed but a "User Data" folder at its top. No entries then.
  BOOL all_but_user_data;
  wchar_t* text;       // process heap, or NULL
  wchar_t* keys;       // process heap, or NULL
  ListEntry* entries;  // process heap, sorted by key, or NULL
  // Process heap for a release list of version 2 (one digest a line, even
  // when it has no files); NULL for version 1, whose files have sizes only.
  Sha256Digest* digests;
  DWORD count;
};

// Why a list was refused: the line (1 for the first; 0 when the reason is
// about the whole list or an entry), the reason, and the entry, when one.
struct ListProblem {
  DWORD line;
  const wchar_t* reason;   // a fixed text
  wchar_t entry[MAX_PATH]; // empty when no entry is named
};

// The largest list read, in bytes.
const DWORD kMaxListBytes = 8 * 1024 * 1024;

// Reads the list at the top of |folder|. ERROR_SUCCESS with |*list| (freed
// with FreeInstallList); ERROR_FILE_NOT_FOUND when there is no list;
// ERROR_INVALID_DATA with |*problem| when it is malformed; or the error of
// the read. The folder and the list are opened without following links, and
// a list that is a link is refused as malformed. A folder that is a link gives
// kLinkRootError (path_open.h).
DWORD ReadInstallList(const wchar_t* folder, InstallList* list, ListProblem* problem);

// The same through the folder already held open as |folder|, whose path has
// |root_length| characters: the list is opened through that handle.
DWORD ReadInstallListIn(HANDLE folder, size_t root_length, InstallList* list, ListProblem* problem);

// Parses |bytes| (|size| of them) as a list for a folder whose path has
// |root_length| characters (every entry's full path must fit in 259).
// ERROR_SUCCESS, ERROR_INVALID_DATA with |*problem|, or
// ERROR_NOT_ENOUGH_MEMORY. Pure: no file-system access.
DWORD ParseInstallList(const char* bytes, DWORD size, size_t root_length, InstallList* list, ListProblem* problem);

// A list for an installation made before lists existed.
void MakeAllButUserDataList(InstallList* list);

void FreeInstallList(InstallList* list);

// The entry for |relative| (|length| characters, letter case aside), or NULL.
const ListEntry* FindInList(const InstallList& list, const wchar_t* relative, size_t length);

// TRUE when the entry |relative| (a folder or not) is the list's: named by it
// as what it is now, or, for an older installation, anything but its "User
// Data" folder.
BOOL IsListed(const InstallList& list, const wchar_t* relative, size_t length, BOOL folder);

// Builds a list in memory and saves it whole or not at all.
struct ListWriter {
  char* bytes;  // process heap
  DWORD used;
  DWORD capacity;
  DWORD status;  // the first failure, or ERROR_SUCCESS
};

void BeginList(ListWriter* writer, ListKind kind);
void AddToList(ListWriter* writer, const wchar_t* relative, size_t length, BOOL folder, ULONGLONG size);
// Writes the list into |folder| under a temporary name and renames it over
// the list's name. ERROR_SUCCESS or the first failure (the writer's own).
DWORD SaveList(const ListWriter& writer, const wchar_t* folder);
void DiscardList(ListWriter* writer);
