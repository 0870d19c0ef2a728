// The families of folders that the programs make beside an installation
// (work and staging folders) and in the temporary folder (private folders):
// a stem followed by "-" and random hexadecimal digits, made new with an
// access list of their own, and found again by listing their parent.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "folder_security.h"

// The digits of a work or staging folder's name, and of a private folder's.
const size_t kFamilyDigits = 8;
const size_t kPrivateDigits = 16;
const size_t kMaxFamilyDigits = 16;

// |count| (at most kMaxFamilyDigits) random hexadecimal digits and a
// terminator into |out|. FALSE when the system gives no random bytes: a fresh
// name is never made of anything another user could guess.
BOOL RandomDigits(wchar_t* out, size_t count);

// |stem| (one trailing backslash dropped) into |out|, followed, when
// |digits| is not 0, by "-" and that many random digits. FALSE when it would
// not fit in 259 characters or no random digits can be had.
BOOL FamilyName(const wchar_t* stem, size_t digits, PathBuffer out);

// TRUE when |text| is |stem| (letter case aside) followed by "-" and
// |digits| hexadecimal digits, or, when |plain| allows it, by nothing. Pure.
BOOL InFamily(const wchar_t* text, const wchar_t* stem, size_t digits, BOOL plain);

// Whether a family's first folder tries the plain stem before fresh names.
enum FamilyStart {
  kFreshNamesOnly,
  kPlainNameFirst,
};

// A family of folders: a stem and the count of its names' random digits.
struct FolderFamily {
  const wchar_t* stem;
  size_t digits;
  FamilyStart start;
};

// Makes a new folder of |family| with the access list of |audience|: the
// plain stem first for kPlainNameFirst, then fresh names, a few tries in
// all; a name that stands is never taken. Fills |out|; |*held| (or NULL)
// receives the folder held open with |access|. ERROR_SUCCESS, or the last
// try's error.
DWORD CreateFamilyFolder(const FolderFamily& family, FolderAudience audience, DWORD access, PathBuffer out,
                         HANDLE* held);

// Calls |visit| with the path and attributes of each entry of the folder
// |parent| whose name begins with |name_prefix| (letter case aside), as one
// listing through the folder's handle gives them. Stops at the first code
// other than ERROR_SUCCESS and returns it; a parent that cannot be listed
// gives its error.
typedef DWORD (*NamedEntryVisitor)(const wchar_t* path, DWORD attributes, void* context);
DWORD ForEachNamed(const wchar_t* parent, const wchar_t* name_prefix, NamedEntryVisitor visit, void* context);
