/*
 * Turns the bytes of a file list into a sorted table of entries and answers whether a path stands
 * in it. ParseInstallList matches the header, converts the text from UTF-8, has ParseLines fill
 * the entries line by line, and then has CheckTree build upper-cased keys, sort by them and refuse
 * duplicates and entries without a listed folder. Entries point into the list's text, keys and
 * digests, so they are valid only until FreeInstallList. Lookups are binary searches and need a
 * list that parsed successfully. A list from MakeAllButUserDataList has no entries and lets
 * IsListed answer by a rule.
 */
#include "install_list.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "install_list_format.h"
#include "product_names.h"
#include "text_order.h"

namespace {

const size_t kMaxNameLength = 255;
const ULONGLONG kMaxSizeTenth = 1844674407370955161ULL;  // (2^64 - 1) / 10
const DWORD kMaxEntries = 1000000;

// Reasons, shown after the line number.
const wchar_t kBadHeader[] = L"no " KESTRELON_PRODUCT L" file list of a known version";
const wchar_t kBadLine[] = L"not a file or folder entry";
const wchar_t kBadSize[] = L"a bad size";
const wchar_t kBadDigest[] = L"a bad SHA-256";
const wchar_t kBadPath[] = L"an empty or absolute path, or a bad character";
const wchar_t kDotPart[] = L"a \".\" or \"..\" part, or a name ending in a dot or blank";
const wchar_t kTooLong[] = L"a path too long";
const wchar_t kDuplicate[] = L"a path listed twice";
const wchar_t kNamesItself[] = L"the list names itself";
const wchar_t kNotText[] = L"not UTF-8 text";
const wchar_t kEmptyLine[] = L"an empty line";
const wchar_t kFolderNotListed[] = L"an entry whose folder is not listed";

// For problems found after sorting, when an entry's line number is no longer known: the path is
// given instead, with 0 as the line.
DWORD RefuseEntry(ListProblem* problem, const ListEntry& entry, const wchar_t* reason) {
  size_t length = entry.length < MAX_PATH - 1 ? entry.length : MAX_PATH - 1;
  // Copied, not pointed to, because the list's text is freed before the caller reads the problem.
  CopyMemory(problem->entry, entry.path, length * sizeof(wchar_t));
  problem->entry[length] = L'\0';
  return RefuseList(problem, 0, reason);
}

// Checks one relative path: names separated by single backslashes.
const wchar_t* CheckRelativePath(const wchar_t* path, size_t length, size_t root_length) {
  if (length == 0 || path[0] == L'\\' || path[length - 1] == L'\\') return kBadPath;
  // Root, backslash, path and terminator must fit into MAX_PATH (260). Below a root of 40
  // characters a path may have up to 218: 40 + 1 + 218 = 259.
  if (root_length + 1 + length > MAX_PATH - 1) return kTooLong;
  size_t name_start = 0;
  // Runs one step past the last character, so that the last name, which no backslash follows, is
  // checked like the others.
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && path[i] != L'\\') {
      if (IsForbiddenCharacter(path[i])) return kBadPath;
      continue;
    }
    size_t name_length = i - name_start;
    // Two backslashes in a row leave an empty name between them.
    if (name_length == 0) return kBadPath;
    if (name_length > kMaxNameLength) return kTooLong;
    wchar_t last = path[i - 1];
    // This catches "." and ".." as well as names like "a.": Windows drops dots and blanks at a
    // name's end, so "a." would reach the file "a".
    if (last == L'.' || last == L' ') return kDotPart;
    name_start = i + 1;
  }
  return NULL;
}

// Reads the 64 hexadecimal digits and the tab at |text| (terminated) into
// |*digest|; NULL when they are not there.
wchar_t* ParseLineDigest(wchar_t* text, Sha256Digest* digest) {
  // The digits stop at the line's terminator: nothing past the line is read.
  if (!ParseDigest(text, digest) || text[kSha256HexLength] != L'\t') return NULL;
  return text + kSha256HexLength + 1;
}

// The order of the entries: by their upper-cased paths.
struct EntryOrder {
  // Usable only once CheckTree has set the keys. A key has the same length as its path, so
  // |length| serves both.
  bool operator()(const ListEntry& a, const ListEntry& b) const {
    return CompareCounted(a.key, a.length, b.key, b.length) < 0;
  }
};

// Binary search in [low, high); |key| must be upper-cased already. With 5 entries it looks at
// number 2 first, and if that sorts before the key, at number 4. An empty list gives NULL at once.
const ListEntry* Find(const InstallList& list, const wchar_t* key, size_t length) {
  DWORD low = 0, high = list.count;
  while (low < high) {
    DWORD middle = low + (high - low) / 2;
    int order = CompareCounted(list.entries[middle].key, list.entries[middle].length, key, length);
    if (order == 0) return &list.entries[middle];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return NULL;
}

// TRUE when |relative| is "User Data" or lies below it.
BOOL IsUserData(const wchar_t* relative, size_t length) {
  const wchar_t* kName = kUserDataName;
  const size_t name_length = TextLength(kUserDataName);
  if (length < name_length) return FALSE;
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, relative, (int)name_length, kName, (int)name_length) !=
      CSTR_EQUAL) {
    return FALSE;
  }
  // The name must end here: "User Data\x" matches, "User Data2" does not. The character is read
  // only when |length| reaches past the name, so |relative| needs no terminator.
  return length == name_length || relative[name_length] == L'\\';
}

// One parse of a list's lines into |list|.
struct LineParse {
  InstallList* list;
  ListProblem* problem;
  size_t root_length;  // of the folder the list's paths lie in
  BOOL with_digests;
  // Counts from 1 with the header included, so that messages give the line as an editor shows it.
  DWORD line_number;
};

// Reads the decimal size and the tab at |digit|; NULL when they are not
// there or the size passes 2^64 - 1.
wchar_t* ParseSize(wchar_t* digit, ULONGLONG* size) {
  *size = 0;
  // At least one digit is required; an empty size is not read as 0.
  if (*digit < L'0' || *digit > L'9') return NULL;
  for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
    // No more than 2^64 - 1: checked without a 64-bit division.
    ULONGLONG value = (ULONGLONG)(*digit - L'0');
    // Tested before multiplying, since the product could wrap. 18446744073709551615 passes; with 6
    // as its last digit, |*size| equals the limit and 6 > 5 refuses it.
    if (*size > kMaxSizeTenth || (*size == kMaxSizeTenth && value > 5)) return NULL;
    *size = *size * 10 + value;
  }
  return *digit == L'\t' ? digit + 1 : NULL;
}

// Parses one entry's line (|length| characters, terminated) into the next
// entry of the list.
DWORD ParseEntry(LineParse* parse, wchar_t* line, size_t length) {
  InstallList* list = parse->list;
  // The slot is filled in place but counts only after the increment at the end, so a refused line
  // leaves no entry behind.
  ListEntry* entry = &list->entries[list->count];
  entry->folder = line[0] == L'D' && line[1] == L'\t';
  entry->size = 0;
  entry->digest = NULL;
  wchar_t* rest = line + 2;
  if (!entry->folder) {
    // A line of one character has its terminator at line[1] and is refused here, before |rest| is
    // read.
    if (line[0] != L'F' || line[1] != L'\t') return RefuseList(parse->problem, parse->line_number, kBadLine);
    rest = ParseSize(rest, &entry->size);
    if (rest == NULL) return RefuseList(parse->problem, parse->line_number, kBadSize);
    if (parse->with_digests) {
      Sha256Digest* digest = &list->digests[list->count];
      rest = ParseLineDigest(rest, digest);
      if (rest == NULL) return RefuseList(parse->problem, parse->line_number, kBadDigest);
      // A pointer rather than an index: sorting moves the entries but not the digests, and each
      // entry keeps its own.
      entry->digest = digest;
    }
  }
  entry->path = rest;
  // What is left of the line is the path. In "F", tab, "1234", tab, "app.exe" (14 characters) it
  // starts at 7 and is 14 - 7 = 7 long.
  entry->length = (size_t)(line + length - rest);
  const wchar_t* reason = CheckRelativePath(entry->path, entry->length, parse->root_length);
  // lstrcmpiW needs the terminator that ParseLines put at the line's end. Only the list file
  // directly in the root matches, in any case.
  if (reason == NULL && lstrcmpiW(entry->path, kInstallListFile) == 0) reason = kNamesItself;
  if (reason == NULL && list->count >= kMaxEntries) reason = kListTooBig;
  if (reason != NULL) return RefuseList(parse->problem, parse->line_number, reason);
  ++list->count;
  return ERROR_SUCCESS;
}

// Room for one entry (and digest) a line after the header.
DWORD AllocateEntries(InstallList* list, const wchar_t* text, size_t length, BOOL with_digests) {
  DWORD lines = 0;
  for (size_t i = 0; i < length; ++i) lines += text[i] == L'\n';
  // One more than the line feeds, for a last line without one. A header and two entries with no
  // final line feed have 2, which gives room for 3.
  list->entries = static_cast<ListEntry*>(HeapAlloc(GetProcessHeap(), 0, (lines + 1) * sizeof(ListEntry)));
  if (list->entries == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (with_digests) {
    list->digests = static_cast<Sha256Digest*>(HeapAlloc(GetProcessHeap(), 0, (lines + 1) * sizeof(Sha256Digest)));
    if (list->digests == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

// Parses the lines of |text| (|length| characters, terminated) after its
// header.
DWORD ParseLines(LineParse* parse, wchar_t* text, size_t length) {
  DWORD status = AllocateEntries(parse->list, text, length, parse->with_digests);
  size_t at = 0;
  for (parse->line_number = 1; status == ERROR_SUCCESS && at < length; ++parse->line_number) {
    size_t end = at;
    while (end < length && text[end] != L'\n') ++end;
    size_t line_end = end;
    if (line_end > at && text[line_end - 1] == L'\r') --line_end;
    // Cuts the line in place. For the last line this may be text[length], which is the
    // terminator's own place and so within the buffer.
    text[line_end] = L'\0';
    // The header still goes through the loop, to be counted and stepped over.
    if (parse->line_number == 1) {
      // The header, read before.
    } else if (line_end == at) {
      // Only the end of the text may be a line ending.
      if (end < length) status = RefuseList(parse->problem, parse->line_number, kEmptyLine);
    } else {
      status = ParseEntry(parse, text + at, line_end - at);
    }
    at = end + 1;
  }
  return status;
}

// Sorts the entries by their upper-cased paths, then refuses duplicates.
DWORD CheckTree(InstallList* list, size_t text_length, ListProblem* problem) {
  // The keys are a copy of the whole text, character for character, so a path at offset 30 in the
  // text has its key at offset 30 here.
  list->keys = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (text_length + 1) * sizeof(wchar_t)));
  if (list->keys == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (!UpperCaseInvariant(list->text, text_length + 1, list->keys)) return ERROR_INVALID_DATA;
  for (DWORD i = 0; i < list->count; ++i) list->entries[i].key = list->keys + (list->entries[i].path - list->text);
  // Both checks below depend on this order: duplicates become neighbours, and Find can search.
  HeapSort(list->entries, list->count, EntryOrder());
  for (DWORD i = 0; i < list->count; ++i) {
    ListEntry* entry = &list->entries[i];
    // After sorting, a neighbour that is not greater must be equal. Keys are compared, so
    // "App.exe" and "app.exe" are duplicates.
    if (i + 1 < list->count && !EntryOrder()(*entry, list->entries[i + 1])) {
      return RefuseEntry(problem, *entry, kDuplicate);
    }
  }
  // Every entry's folder is listed as a folder: what the list names is a
  // tree, so that nothing below a folder of the user's is ever ours.
  for (DWORD i = 0; i < list->count; ++i) {
    const ListEntry& entry = list->entries[i];
    size_t parent = entry.length;
    while (parent > 0 && entry.key[parent - 1] != L'\\') --parent;
    // An entry directly in the root needs no listed folder.
    if (parent == 0) continue;
    // For "A\B\c.txt" |parent| is 4, and the search is for the 3 characters "A\B". One level is
    // enough, since "A\B" is an entry itself and has its own folder checked.
    const ListEntry* folder = Find(*list, entry.key, parent - 1);
    if (folder == NULL || !folder->folder) return RefuseEntry(problem, entry, kFolderNotListed);
  }
  return ERROR_SUCCESS;
}

// TRUE when the |length| bytes at |bytes| are |text| exactly.
BOOL SameBytes(const char* bytes, DWORD length, const char* text) {
  DWORD i = 0;
  for (; i < length && text[i] != '\0'; ++i) {
    if (bytes[i] != text[i]) return FALSE;
  }
  // Both must end together, so a header that only begins like a known one, or goes on after it,
  // does not match.
  return i == length && text[i] == '\0';
}

}  // namespace

DWORD ParseInstallList(const char* bytes, DWORD size, size_t root_length, InstallList* list, ListProblem* problem) {
  // Overwrites the list without freeing it, so one that still holds memory must go through
  // FreeInstallList first.
  ZeroMemory(list, sizeof(*list));
  ClearListProblem(problem);
  if (size > kMaxListBytes) return RefuseList(problem, 0, kListTooBig);
  // An optional byte-order mark.
  if (size >= 3 && (BYTE)bytes[0] == 0xEF && (BYTE)bytes[1] == 0xBB && (BYTE)bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  DWORD header_end = 0;
  while (header_end < size && bytes[header_end] != '\n') ++header_end;
  // The header may end in CR LF; the CR is not compared.
  DWORD header_length = header_end > 0 && bytes[header_end - 1] == '\r' ? header_end - 1 : header_end;
  BOOL with_digests = FALSE;
  if (SameBytes(bytes, header_length, kHeaderInstalled)) {
    list->kind = kListInstalled;
  } else if (SameBytes(bytes, header_length, kHeaderRelease)) {
    list->kind = kListRelease;
  } else if (SameBytes(bytes, header_length, kHeaderReleaseDigests)) {
    list->kind = kListRelease;
    with_digests = TRUE;
  } else {
    return RefuseList(problem, 1, kBadHeader);
  }
  int length = 0;
  if (size > 0) {
    // The first call only measures. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail instead of
    // turning into replacement characters.
    length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, (int)size, NULL, 0);
    if (length <= 0) return RefuseList(problem, 0, kNotText);
  }
  list->text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, ((SIZE_T)length + 1) * sizeof(wchar_t)));
  if (list->text == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (length > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, (int)size, list->text, length) != length) {
    FreeInstallList(list);
    return RefuseList(problem, 0, kNotText);
  }
  // The conversion was given a byte count and adds no terminator, but the parsing of sizes,
  // digests and paths stops at one.
  list->text[length] = L'\0';
  LineParse parse = {list, problem, root_length, with_digests, 0};
  DWORD status = ParseLines(&parse, list->text, (size_t)length);
  if (status == ERROR_SUCCESS) status = CheckTree(list, (size_t)length, problem);
  // A failed parse leaves the list empty, with nothing for the caller to free.
  if (status != ERROR_SUCCESS) FreeInstallList(list);
  return status;
}

void MakeAllButUserDataList(InstallList* list) {
  // Allocates nothing, and like ParseInstallList frees nothing that the list held before.
  ZeroMemory(list, sizeof(*list));
  list->kind = kListInstalled;
  list->all_but_user_data = TRUE;
}

void FreeInstallList(InstallList* list) {
  if (list->text != NULL) HeapFree(GetProcessHeap(), 0, list->text);
  if (list->keys != NULL) HeapFree(GetProcessHeap(), 0, list->keys);
  if (list->entries != NULL) HeapFree(GetProcessHeap(), 0, list->entries);
  if (list->digests != NULL) HeapFree(GetProcessHeap(), 0, list->digests);
  // Clearing the pointers makes a second call harmless; the NULL tests above let it take a
  // half-built list.
  ZeroMemory(list, sizeof(*list));
}

const ListEntry* FindInList(const InstallList& list, const wchar_t* relative, size_t length) {
  wchar_t key[MAX_PATH];
  // Paths of MAX_PATH characters or more cannot stand in a parsed list, so they are simply not
  // found. The key stays unterminated, as Find goes by length.
  if (length >= MAX_PATH || !UpperCaseInvariant(relative, length, key)) return NULL;
  return Find(list, key, length);
}

BOOL IsListed(const InstallList& list, const wchar_t* relative, size_t length, BOOL folder) {
  // In this mode |folder| plays no part: everything outside the user data counts as listed.
  if (list.all_but_user_data) return !IsUserData(relative, length);
  const ListEntry* entry = FindInList(list, relative, length);
  // The kind must match as well: a file where the list has a folder of that name is not listed.
  return entry != NULL && entry->folder == folder;
}

