// Comparing what paths are, not how they are spelled: an 8.3 short name, a
// "subst" drive, "\\localhost\C$\..." or a link above a folder all name the
// same folder as its plain path. Existing entries are compared by their
// volume and file identity; paths that do not exist (yet) by their long,
// final form.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "nt_file.h"

struct FileIdentity {
  DWORD volume;  // the volume's serial number
  FileId id;     // the file's whole ID on it
};

// TRUE when |a| and |b| are one file: the same volume and the same whole ID.
BOOL SameIdentity(const FileIdentity& a, const FileIdentity& b);

// The identity of the existing file or folder at |path| (links above it and
// at it followed, as Windows follows them). FALSE when it cannot be opened.
BOOL IdentityOf(const wchar_t* path, FileIdentity* out);

// The identities of |path| and of each of its folders that exists, the
// deepest first, at most |capacity| of them. Returns how many were found.
size_t IdentityChain(const wchar_t* path, FileIdentity* chain, size_t capacity);

// The decision: does |chain| (an entry's identity chain) hold |identity|?
BOOL ChainHolds(const FileIdentity* chain, size_t count, const FileIdentity& identity);

// The long, final form of |path| into |out|: the deepest folder of it that
// exists turned into its final path (short names made long, links and
// "subst" drives resolved, "\\?\" dropped), and the rest appended. FALSE when
// nothing of it exists or the result would not fit.
BOOL CanonicalPath(const wchar_t* path, PathBuffer out);

// TRUE when |a| and |b| are the same file or folder: by identity where both
// exist, otherwise by their canonical (or, failing that, written) form.
BOOL SamePlace(const wchar_t* a, const wchar_t* b);

// TRUE when |inner| is |outer| or lies anywhere below it, by the same rules.
BOOL PlaceIsOrBelow(const wchar_t* inner, const wchar_t* outer);
