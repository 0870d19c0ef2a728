/*
 * Judges and compares paths as text. CheckPathShape first settles the length and the kind of root,
 * then the characters, and hands what lies below the root to CheckParts, which looks at it name by
 * name; the first rule broken gives the verdict. The comparisons rest on TrimmedLength, so one
 * trailing backslash makes no difference to them. SplitFolderPath uses the shape check in turn to
 * tell a share from a folder on it.
 */
#include "path_shape.h"

#include "bounded_string.h"

namespace {

BOOL IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? (wchar_t)(c - L'a' + L'A') : c; }

// Does the part [begin, end) name a device? Windows maps these names, with any
// extension, to devices in every folder.
BOOL IsDeviceName(const wchar_t* begin, const wchar_t* end) {
  size_t length = 0;
  while (begin + length < end && begin[length] != L'.') ++length;
  // Only the text before the first dot counts, so "nul.txt" is a device and "COM10", with five
  // characters, is not. The limit also keeps the copy within |n|.
  if (length < 3 || length > 4) return FALSE;
  wchar_t n[4];
  for (size_t i = 0; i < length; ++i) n[i] = Upper(begin[i]);
  if (length == 3) {
    return (n[0] == L'C' && n[1] == L'O' && n[2] == L'N') ||
           (n[0] == L'P' && n[1] == L'R' && n[2] == L'N') ||
           (n[0] == L'A' && n[1] == L'U' && n[2] == L'X') ||
           (n[0] == L'N' && n[1] == L'U' && n[2] == L'L');
  }
  BOOL com = n[0] == L'C' && n[1] == L'O' && n[2] == L'M';
  BOOL lpt = n[0] == L'L' && n[1] == L'P' && n[2] == L'T';
  return (com || lpt) && n[3] >= L'1' && n[3] <= L'9';
}

// Checks the parts of |rest| (the text after "X:\" or "\\server\share\").
// |length| excludes at most one trailing backslash.
PathVerdict CheckParts(const wchar_t* rest, size_t length) {
  if (length == 0) return kPathRoot;
  const wchar_t* end = rest + length;
  const wchar_t* part = rest;
  // The end itself is included so that an empty last part is seen: "a\" left over from "C:\a\\"
  // gives "a", then a part of size 0. After a normal last part, |part| is end + 1 and the loop
  // stops.
  while (part <= end) {
    const wchar_t* stop = part;
    while (stop < end && *stop != L'\\') ++stop;
    size_t size = (size_t)(stop - part);
    if (size == 0) return kPathNotFull;  // "\\" inside the path
    if (part[size - 1] == L'.' || part[size - 1] == L' ') return kPathDotParts;
    if (IsDeviceName(part, stop)) return kPathDeviceName;
    part = stop + 1;
  }
  return kPathAccepted;
}

// Both texts must have at least |length| characters, and the callers rule out 0. The invariant
// locale keeps the result independent of the user's language.
BOOL SamePrefixIgnoringCase(const wchar_t* a, const wchar_t* b, size_t length) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)length, b, (int)length) == CSTR_EQUAL;
}

}  // namespace

BOOL IsForbiddenCharacter(wchar_t c) {
  if (c < 32) return TRUE;
  switch (c) {
    case L'/': case L':': case L'<': case L'>': case L'"': case L'|': case L'?': case L'*':
      return TRUE;
    default:
      return FALSE;
  }
}

// A drive root loses its backslash too: "C:\" gives 2.
size_t TrimmedLength(const wchar_t* path) {
  size_t length = BoundedLength(path, kPathCapacity);
  if (length > 0 && path[length - 1] == L'\\') --length;
  return length;
}

BOOL SamePathText(const wchar_t* a, const wchar_t* b) {
  size_t length = TrimmedLength(a);
  if (length == 0 || length != TrimmedLength(b)) return FALSE;
  return SamePrefixIgnoringCase(a, b, length);
}

BOOL PathTextSameOrBelow(const wchar_t* inner, const wchar_t* outer) {
  size_t outer_length = TrimmedLength(outer);
  if (outer_length == 0 || TrimmedLength(inner) < outer_length) return FALSE;
  if (!SamePrefixIgnoringCase(inner, outer, outer_length)) return FALSE;
  // The match must end at a name's end: "C:\ab" starts with "C:\a" but is not below it, while
  // "C:\a\b" is. The length test above makes this character readable.
  return inner[outer_length] == L'\0' || inner[outer_length] == L'\\';
}

BOOL IsUncPath(const wchar_t* path) { return path != NULL && path[0] == L'\\' && path[1] == L'\\'; }

PathVerdict CheckPathShape(const wchar_t* path) {
  if (path == NULL || path[0] == L'\0') return kPathEmpty;
  size_t length = BoundedLength(path, kPathCapacity);
  if (length == kPathCapacity) return kPathTooLong;

  const wchar_t* rest = NULL;
  if (IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
    rest = path + 3;
  } else if (IsUncPath(path)) {
    // "\\?\" and "\\.\" pass the Win32 path rules by; only plain UNC paths are taken.
    const wchar_t* server = path + 2;
    const wchar_t* share = server;
    while (*share != L'\0' && *share != L'\\') ++share;
    if (share == server || *share == L'\0') return kPathNotFull;
    if (server[0] == L'?' || server[0] == L'.') return kPathNotFull;
    ++share;
    const wchar_t* after = share;
    while (*after != L'\0' && *after != L'\\') ++after;
    if (after == share) return kPathNotFull;
    // "\\s\h" and "\\s\h\" both leave nothing here, which CheckParts reports as a root.
    rest = (*after == L'\0') ? after : after + 1;
  } else {
    return kPathNotFull;
  }

  // Skips the drive's colon, which would otherwise count as a forbidden character.
  const wchar_t* from = (path[1] == L':') ? path + 2 : path;
  for (const wchar_t* c = from; *c != L'\0'; ++c) {
    if (IsForbiddenCharacter(*c)) return kPathBadCharacters;
  }
  size_t rest_length = (size_t)(path + length - rest);
  if (rest_length > 0 && rest[rest_length - 1] == L'\\') --rest_length;
  return CheckParts(rest, rest_length);
}

// The name is not cut out of |path|, so it still carries a trailing backslash if there was one.
// |parent| may already be filled when the result is FALSE.
BOOL SplitFolderPath(const wchar_t* path, wchar_t* parent, const wchar_t** name) {
  size_t length = TrimmedLength(path);
  size_t at = length;
  while (at > 0 && path[at - 1] != L'\\') --at;
  // Refuses a text with no folder before the name, as "C:\" trimmed to "C:", and an empty last
  // name, as in "C:\a\\".
  if (at < 2 || at == length || length >= kPathCapacity) return FALSE;
  size_t parent_length = at - 1;
  // "C:\name": the parent is the drive's root, with its backslash.
  if (parent_length == 2 && path[1] == L':') parent_length = 3;
  if (parent_length >= kPathCapacity) return FALSE;
  CopyMemory(parent, path, parent_length * sizeof(wchar_t));
  parent[parent_length] = L'\0';
  *name = path + at;
  // "\\server\share" alone is no folder of a share.
  return !(IsUncPath(path) && CheckPathShape(parent) == kPathNotFull);
}

BOOL IsPlainRelativePath(const wchar_t* path, size_t length) {
  size_t name_start = 0;
  // The extra round at |length| closes the last name without reading past the text, so no
  // terminator is needed. In "a\b" names end at 1 and 3; in "a\" the second would start and end at
  // 2, and is refused as empty.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && path[i] != L'\\') {
      if (IsForbiddenCharacter(path[i])) return FALSE;
      continue;
    }
    if (i == name_start) return FALSE;  // an empty name
    wchar_t last = path[i - 1];
    if (last == L'.' || last == L' ') return FALSE;
    name_start = i + 1;
  }
  return length > 0;
}
