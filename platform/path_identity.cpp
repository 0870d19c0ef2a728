/*
 * Tells whether two paths lead to one place, or one below the other, first by opening them and
 * comparing volume and file ID, then by comparing text. Both ways climb the written path parent by
 * parent: one gathers the identities of its folders, the other looks for the deepest entry that
 * exists and hangs the missing rest on its final form. No state is kept between calls, so an
 * answer holds only for the moment the entries were opened.
 */
#include "path_identity.h"

#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"

namespace {

const size_t kMaxChain = 64;

// The length of the parent of the first |length| characters of |path|, or 0
// at a root ("C:\" keeps its backslash).
size_t ParentLength(const wchar_t* path, size_t length) {
  size_t at = length;
  while (at > 0 && path[at - 1] != L'\\') --at;
  if (at <= 1) return 0;
  size_t parent = at - 1;
  // "C:\a\b" (length 6) gives 4 for "C:\a", then 3 for "C:\", then 0, because the root ends in the
  // backslash just found. That 0 ends the callers' loops.
  if (parent == 2 && path[1] == L':') return at == length ? 0 : 3;
  // "\\server\share" is the top of a UNC path.
  size_t slashes = 0;
  for (size_t i = 0; i < parent; ++i) slashes += path[i] == L'\\';
  // "\\s\h" holds three backslashes and is kept as a parent; "\\s" holds two, so the climb stops
  // at the share.
  if (IsUncPath(path) && slashes < 3) return 0;
  return parent;
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\s\x" -> "\\s\x".
BOOL DropFinalPrefix(const wchar_t* final_path, PathBuffer out) {
  // Tested before "\\?\", which this form also starts with. Index 7 is the backslash after UNC, so
  // one more in front makes "\\s\x".
  if (StartsWith(final_path, L"\\\\?\\UNC\\")) {
    return CopyBounded(out, kPathCapacity, L"\\") == kBoundedOk && AppendBounded(out, kPathCapacity, final_path + 7) == kBoundedOk;
  }
  if (StartsWith(final_path, L"\\\\?\\")) return CopyBounded(out, kPathCapacity, final_path + 4) == kBoundedOk;
  return CopyBounded(out, kPathCapacity, final_path) == kBoundedOk;
}

// The final or long form of an existing folder or file.
BOOL ExistingForm(const wchar_t* path, PathBuffer out) {
  OwnedHandle handle(
      CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL));
  if (handle.get() != INVALID_HANDLE_VALUE) {
    wchar_t final_path[kFinalPathCapacity];
    BOOL known = FinalPathOf(handle.get(), final_path, kFinalPathCapacity);
    handle.reset();
    if (known && DropFinalPrefix(final_path, out)) return TRUE;
  }
  DWORD length = GetLongPathNameW(path, out, kPathCapacity);
  // A result of the capacity or more is the size needed, not a path written.
  return length != 0 && length < kPathCapacity;
}

}  // namespace

BOOL IdentityOf(const wchar_t* path, FileIdentity* out) {
  OwnedHandle handle(
      CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL));
  return handle.get() != INVALID_HANDLE_VALUE &&
         QueryFileIdentity(handle.get(), &out->volume, &out->id) == ERROR_SUCCESS;
}

BOOL SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && SameFileId(a.id, b.id);
}

size_t IdentityChain(const wchar_t* path, FileIdentity* chain, size_t capacity) {
  PathBuffer part;
  if (CopyInto(part, path) != kBoundedOk) return 0;
  size_t length = TrimmedLength(part);
  size_t count = 0;
  while (length > 0 && count < capacity) {
    wchar_t saved = part[length];
    part[length] = L'\0';
    // An entry that cannot be opened takes no slot, so the chain has no gaps.
    if (IdentityOf(part, &chain[count])) ++count;
    part[length] = saved;
    length = ParentLength(part, length);
  }
  return count;
}

BOOL ChainHolds(const FileIdentity* chain, size_t count, const FileIdentity& identity) {
  for (size_t i = 0; i < count; ++i) {
    if (SameIdentity(chain[i], identity)) return TRUE;
  }
  return FALSE;
}

BOOL CanonicalPath(const wchar_t* path, PathBuffer out) {
  PathBuffer part;
  if (CopyInto(part, path) != kBoundedOk) return FALSE;
  size_t length = TrimmedLength(part);
  part[length] = L'\0';
  size_t existing = length;
  while (existing > 0) {
    wchar_t saved = part[existing];
    part[existing] = L'\0';
    BOOL found = ExistingForm(part, out);
    part[existing] = saved;
    if (found) {
      if (existing == length) return TRUE;
      // A root's final form ends in a backslash, which would double with the one added below.
      out[TrimmedLength(out)] = L'\0';
      const wchar_t* rest = part + existing;
      if (*rest == L'\\') ++rest;
      return AppendBounded(out, kPathCapacity, L"\\") == kBoundedOk &&
             AppendBounded(out, kPathCapacity, rest) == kBoundedOk;
    }
    existing = ParentLength(part, existing);
  }
  return FALSE;
}

BOOL SamePlace(const wchar_t* a, const wchar_t* b) {
  FileIdentity first, second;
  if (IdentityOf(a, &first) && IdentityOf(b, &second)) {
    return SameIdentity(first, second);
  }
  PathBuffer a_form, b_form;
  if (CanonicalPath(a, a_form) && CanonicalPath(b, b_form)) return SamePathText(a_form, b_form);
  return SamePathText(a, b);
}

BOOL PlaceIsOrBelow(const wchar_t* inner, const wchar_t* outer) {
  FileIdentity outer_identity;
  if (IdentityOf(outer, &outer_identity)) {
    FileIdentity chain[kMaxChain];
    size_t count = IdentityChain(inner, chain, kMaxChain);
    if (ChainHolds(chain, count, outer_identity)) return TRUE;
  }
  PathBuffer inner_form, outer_form;
  if (CanonicalPath(inner, inner_form) && CanonicalPath(outer, outer_form) &&
      PathTextSameOrBelow(inner_form, outer_form)) {
    return TRUE;
  }
  return PathTextSameOrBelow(inner, outer);
}
