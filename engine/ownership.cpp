/*
 * Sorts the entries of a folder walk into ours and the user's while the walk runs, and keeps the
 * results in path sets that grow as needed. BeginOwnership comes first; then OwnershipStep takes
 * the walk's events in order, a folder before its contents and its kWalkFolderDone after them. The
 * |holds| flags carry the news of a user's entry up one level with each finished folder, which is
 * how the mixed folders are found.
 */
#include "ownership.h"

#include "bounded_string.h"
#include "product_names.h"

namespace {
const DWORD kFirstBlockCharacters = 4096;
}  // namespace

// The set must start zeroed. Room doubles until the text fits: a first path of 5000 characters
// needs 5001, so 4096 becomes 8192. Growing can move the block, so pointers from FirstPath or
// NextPath do not survive an addition.
BOOL AddToPathSet(PathSet* set, const wchar_t* text, size_t length) {
  DWORD needed = set->used + (DWORD)length + 1;
  if (needed > set->capacity) {
    DWORD capacity = set->capacity == 0 ? kFirstBlockCharacters : set->capacity * 2;
    while (capacity < needed) capacity *= 2;
    SIZE_T bytes = capacity * sizeof(wchar_t);
    wchar_t* grown = static_cast<wchar_t*>(set->block == NULL ? HeapAlloc(GetProcessHeap(), 0, bytes)
                                                              : HeapReAlloc(GetProcessHeap(), 0, set->block, bytes));
    // A failed HeapReAlloc leaves the old block as it was, so the set stays whole and still has to
    // be freed.
    if (grown == NULL) return FALSE;
    set->block = grown;
    set->capacity = capacity;
  }
  CopyMemory(set->block + set->used, text, length * sizeof(wchar_t));
  set->block[set->used + length] = L'\0';
  set->used = needed;
  ++set->count;
  return TRUE;
}

const wchar_t* FirstPath(const PathSet& set) { return set.count > 0 ? set.block : NULL; }

const wchar_t* NextPath(const PathSet& set, const wchar_t* at) {
  const wchar_t* next = at + TextLength(at) + 1;
  return next < set.block + set.used ? next : NULL;
}

BOOL PathSetHolds(const PathSet& set, const wchar_t* relative, size_t length) {
  for (const wchar_t* at = FirstPath(set); at != NULL; at = NextPath(set, at)) {
    // |relative| need not be terminated; it is read by its length only.
    if (TextLength(at) == length &&
        CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, at, (int)length, relative, (int)length) == CSTR_EQUAL) {
      return TRUE;
    }
  }
  return FALSE;
}

void FreePathSet(PathSet* set) {
  if (set->block != NULL) HeapFree(GetProcessHeap(), 0, set->block);
  ZeroMemory(set, sizeof(*set));
}

void FreeOwnership(Ownership* ownership) {
  FreePathSet(&ownership->users);
  FreePathSet(&ownership->mixed);
}

BOOL IsListFile(const WalkEntry& entry) {
  return entry.depth == 1 && entry.event == kWalkFile && lstrcmpiW(entry.name, kInstallListFile) == 0;
}

BOOL IsOurs(const InstallList& list, const WalkEntry& entry) {
  // Comes first so that a link is the user's even at a name that the list holds.
  if (entry.event == kWalkLink) return FALSE;
  if (IsListFile(entry)) return TRUE;
  return IsListed(list, entry.relative, entry.relative_length, entry.event != kWalkFile);
}

void BeginOwnership(OwnershipFinder* finder, const InstallList& list, Ownership* ownership) {
  ZeroMemory(finder, sizeof(*finder));
  // Clears without freeing, so |ownership| must not still own blocks. The finder keeps pointers to
  // it and to |list|, and both must outlive the walk.
  ZeroMemory(ownership, sizeof(*ownership));
  finder->list = &list;
  finder->ownership = ownership;
}

BOOL InsideUsersEntry(const OwnershipFinder& finder, const WalkEntry& entry) {
  return finder.users_depth != 0 && entry.depth > finder.users_depth;
}

DWORD OwnershipStep(OwnershipFinder* finder, const WalkEntry& entry) {
  // Keeps the depth a valid index into |holds|.
  if (entry.depth >= kMaxOwnershipDepth) return ERROR_FILENAME_EXCED_RANGE;
  if (InsideUsersEntry(*finder, entry)) return ERROR_SUCCESS;
  if (finder->users_depth == entry.depth && entry.event == kWalkFolderDone) {
    // From here on the folder's siblings are looked at again.
    finder->users_depth = 0;  // the user's folder, after its contents
    return ERROR_SUCCESS;
  }
  Ownership* owned = finder->ownership;
  if (entry.event == kWalkFolderDone) {
    // For a user's file a\x in the listed folder a, the file sets holds[1]; when a is done,
    // holds[0] is set, a joins |mixed| and holds[1] is cleared for the next folder at that depth.
    if (finder->holds[entry.depth]) {
      finder->holds[entry.depth - 1] = TRUE;
      if (!AddToPathSet(&owned->mixed, entry.relative, entry.relative_length)) return ERROR_NOT_ENOUGH_MEMORY;
    }
    finder->holds[entry.depth] = FALSE;
    return ERROR_SUCCESS;
  }
  if (entry.event == kWalkFolder) finder->holds[entry.depth] = FALSE;
  if (IsOurs(*finder->list, entry)) return ERROR_SUCCESS;
  finder->holds[entry.depth - 1] = TRUE;
  if (!AddToPathSet(&owned->users, entry.relative, entry.relative_length)) return ERROR_NOT_ENOUGH_MEMORY;
  // Starts the stretch that InsideUsersEntry passes over, so only the folder itself is recorded,
  // not what lies below it.
  if (entry.event == kWalkFolder) finder->users_depth = entry.depth;
  return ERROR_SUCCESS;
}
