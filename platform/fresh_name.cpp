/*
 * Makes folders with hard-to-guess names and finds them again by listing their parent.
 * CreateFamilyFolder has FamilyName build each candidate, with digits from RandomDigits, and
 * passes it to CreateProtectedFolder until a name is free. For the way back, ForEachNamed matches
 * only a prefix, while InFamily tests the whole form of a name.
 */
#include "fresh_name.h"

#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "run_log.h"
#include "security_seam.h"

namespace {

const int kNameAttempts = 4;

BOOL IsHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

BOOL StartsIgnoringCase(const wchar_t* text, size_t text_length, const wchar_t* prefix, size_t length) {
  // Only the first |length| characters are compared, so |text| needs no terminator; the length
  // test before it prevents reading past a shorter name.
  return text_length >= length &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text, (int)length, prefix, (int)length) == CSTR_EQUAL;
}

}  // namespace

BOOL RandomDigits(wchar_t* out, size_t count) {
  BYTE bytes[kMaxFamilyDigits / 2];
  if (count > kMaxFamilyDigits || !Security.random(bytes, (ULONG)((count + 1) / 2))) return FALSE;
  const wchar_t kHex[] = L"0123456789abcdef";
  // Each byte gives two digits, high half first: 0x3f becomes "3f". An odd count leaves the last
  // low half unused.
  for (size_t i = 0; i < count; ++i) out[i] = kHex[(bytes[i / 2] >> ((i % 2) ? 0 : 4)) & 15];
  out[count] = L'\0';
  return TRUE;
}

BOOL FamilyName(const wchar_t* stem, size_t digits, PathBuffer out) {
  wchar_t tail[kMaxFamilyDigits + 2] = {L'-'};
  if (CopyBounded(out, kPathCapacity, stem) != kBoundedOk) return FALSE;
  out[TrimmedLength(out)] = L'\0';
  BOOL made = out[0] != L'\0' && (digits == 0 || (RandomDigits(tail + 1, digits) &&
                                                  AppendBounded(out, kPathCapacity, tail) == kBoundedOk));
  if (!made) out[0] = L'\0';
  return made;
}

BOOL InFamily(const wchar_t* text, const wchar_t* stem, size_t digits, BOOL plain) {
  size_t length = TrimmedLength(stem);
  size_t text_length = TextLength(text);
  if (!StartsIgnoringCase(text, text_length, stem, length)) return FALSE;
  const wchar_t* rest = text + length;
  if (*rest == L'\0') return plain;
  // With stem "work" and 8 digits, only a text of 4 + 1 + 8 = 13 characters goes on to the digit
  // check.
  if (*rest != L'-' || text_length != length + 1 + digits) return FALSE;
  for (++rest; *rest != L'\0'; ++rest) {
    if (!IsHexDigit(*rest)) return FALSE;
  }
  return TRUE;
}

DWORD CreateFamilyFolder(const FolderFamily& family, FolderAudience audience, DWORD access, PathBuffer out,
                         HANDLE* held) {
  DWORD status = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && status == ERROR_ALREADY_EXISTS; ++attempt) {
    // The plain stem uses up one of the four attempts, leaving three for fresh names.
    BOOL plain = family.start == kPlainNameFirst && attempt == 0;
    if (!FamilyName(family.stem, plain ? 0 : family.digits, out)) return plain ? ERROR_FILENAME_EXCED_RANGE : ERROR_CANTOPEN;
    status = CreateProtectedFolder(out, audience, access, held);
    if (status == ERROR_ALREADY_EXISTS) LogStep("name taken", out, status);
  }
  return status;
}

DWORD ForEachNamed(const wchar_t* parent, const wchar_t* name_prefix, NamedEntryVisitor visit, void* context) {
  HANDLE folder = NULL;
  FolderListing listing = {NULL, 0, FALSE};
  DWORD status = OpenFolderChecked(parent, 0, &folder);
  if (status == ERROR_SUCCESS) status = ListFolder(folder, &listing);
  // Visits work from the listing already taken, so the parent's handle is not held open during
  // them.
  CloseHandleAndReset(&folder);
  size_t prefix_length = TextLength(name_prefix);
  SIZE_T cursor = 0;
  ListedEntry entry;
  while (status == ERROR_SUCCESS && NextListedEntry(listing, &cursor, &entry)) {
    PathBuffer name, path;
    // A name of kPathCapacity characters would leave no room for the terminator added below.
    if (entry.name_length >= kPathCapacity ||
        !StartsIgnoringCase(entry.name, entry.name_length, name_prefix, prefix_length)) {
      continue;
    }
    CopyMemory(name, entry.name, entry.name_length * sizeof(wchar_t));
    name[entry.name_length] = L'\0';
    // An entry whose joined path does not fit is skipped and leaves |status| unchanged.
    if (JoinPath(path, kPathCapacity, parent, name)) status = visit(path, entry.attributes, context);
  }
  FreeFolderListing(&listing);
  return status;
}
