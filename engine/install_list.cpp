#include "install_list.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"
#include "product_names.h"

namespace {

const char kHeaderInstalled[] = KESTRELON_PRODUCT_NARROW " file list 1 installed";
const char kHeaderRelease[] = KESTRELON_PRODUCT_NARROW " file list 1 release";
// Only release lists carry digests: an installation's list stays at version
// 1, which earlier programs read, so "2 installed" is no list.
const char kHeaderReleaseDigests[] = KESTRELON_PRODUCT_NARROW " file list 2 release";
const wchar_t kTemporarySuffix[] = L".new";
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
const wchar_t kTooBig[] = L"too large";
const wchar_t kEmptyLine[] = L"an empty line";
const wchar_t kLinked[] = L"a link or a folder";
const wchar_t kFolderNotListed[] = L"an entry whose folder is not listed";

DWORD Refuse(ListProblem* problem, DWORD line, const wchar_t* reason) {
  problem->line = line;
  problem->reason = reason;
  return ERROR_INVALID_DATA;
}

DWORD RefuseEntry(ListProblem* problem, const ListEntry& entry, const wchar_t* reason) {
  size_t length = entry.length < MAX_PATH - 1 ? entry.length : MAX_PATH - 1;
  CopyMemory(problem->entry, entry.path, length * sizeof(wchar_t));
  problem->entry[length] = L'\0';
  return Refuse(problem, 0, reason);
}

void ClearProblem(ListProblem* problem) {
  problem->line = 0;
  problem->reason = NULL;
  problem->entry[0] = L'\0';
}

// Checks one relative path: names separated by single backslashes.
const wchar_t* CheckRelativePath(const wchar_t* path, size_t length, size_t root_length) {
  if (length == 0 || path[0] == L'\\' || path[length - 1] == L'\\') return kBadPath;
  if (root_length + 1 + length > MAX_PATH - 1) return kTooLong;
  size_t name_start = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i < length && path[i] != L'\\') {
      if (IsForbiddenCharacter(path[i])) return kBadPath;
      continue;
    }
    size_t name_length = i - name_start;
    if (name_length == 0) return kBadPath;
    if (name_length > kMaxNameLength) return kTooLong;
    wchar_t last = path[i - 1];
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

int CompareKeys(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  size_t shorter = a_length < b_length ? a_length : b_length;
  for (size_t i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}

int CompareEntries(const ListEntry& a, const ListEntry& b) { return CompareKeys(a.key, a.length, b.key, b.length); }

void SiftDown(ListEntry* entries, DWORD start, DWORD end) {
  DWORD root = start;
  while (2 * root + 1 < end) {
    DWORD child = 2 * root + 1;
    if (child + 1 < end && CompareEntries(entries[child], entries[child + 1]) < 0) ++child;
    if (CompareEntries(entries[root], entries[child]) >= 0) return;
    ListEntry swap = entries[root];
    entries[root] = entries[child];
    entries[child] = swap;
    root = child;
  }
}

// Heap sort: no recursion, no extra memory.
void SortEntries(ListEntry* entries, DWORD count) {
  if (count < 2) return;
  for (DWORD start = count / 2; start-- > 0;) SiftDown(entries, start, count);
  for (DWORD end = count - 1; end > 0; --end) {
    ListEntry swap = entries[0];
    entries[0] = entries[end];
    entries[end] = swap;
    SiftDown(entries, 0, end);
  }
}

BOOL UpperCase(const wchar_t* text, size_t length, wchar_t* out) {
  if (length == 0) return TRUE;
  return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, (int)length, out, (int)length) == (int)length;
}

const ListEntry* Find(const InstallList& list, const wchar_t* key, size_t length) {
  DWORD low = 0, high = list.count;
  while (low < high) {
    DWORD middle = low + (high - low) / 2;
    int order = CompareKeys(list.entries[middle].key, list.entries[middle].length, key, length);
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
  return length == name_length || relative[name_length] == L'\\';
}

// Parses the lines of |text| (|length| characters, terminated) into |list|.
DWORD ParseLines(wchar_t* text, size_t length, size_t root_length, BOOL with_digests, InstallList* list,
                 ListProblem* problem) {
  // Count the entries first: one per line after the header.
  DWORD lines = 0;
  for (size_t i = 0; i < length; ++i) lines += text[i] == L'\n';
  list->entries = static_cast<ListEntry*>(HeapAlloc(GetProcessHeap(), 0, (lines + 1) * sizeof(ListEntry)));
  if (list->entries == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (with_digests) {
    list->digests = static_cast<Sha256Digest*>(HeapAlloc(GetProcessHeap(), 0, (lines + 1) * sizeof(Sha256Digest)));
    if (list->digests == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD line_number = 1;
  size_t at = 0;
  BOOL header_done = FALSE;
  while (at < length) {
    size_t end = at;
    while (end < length && text[end] != L'\n') ++end;
    size_t line_end = end;
    if (line_end > at && text[line_end - 1] == L'\r') --line_end;
    text[line_end] = L'\0';
    wchar_t* line = text + at;
    size_t line_length = line_end - at;
    if (!header_done) {
      header_done = TRUE;
    } else if (line_length == 0) {
      // Only the end of the text may be a line ending.
      if (end < length) return Refuse(problem, line_number, kEmptyLine);
    } else {
      ListEntry* entry = &list->entries[list->count];
      wchar_t* rest = NULL;
      if (line[0] == L'D' && line[1] == L'\t') {
        entry->folder = TRUE;
        entry->size = 0;
        entry->digest = NULL;
        rest = line + 2;
      } else if (line[0] == L'F' && line[1] == L'\t') {
        entry->folder = FALSE;
        ULONGLONG size = 0;
        wchar_t* digit = line + 2;
        if (*digit < L'0' || *digit > L'9') return Refuse(problem, line_number, kBadSize);
        for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
          // No more than 2^64 - 1: checked without a 64-bit division.
          ULONGLONG value = (ULONGLONG)(*digit - L'0');
          if (size > kMaxSizeTenth || (size == kMaxSizeTenth && value > 5)) return Refuse(problem, line_number, kBadSize);
          size = size * 10 + value;
        }
        if (*digit != L'\t') return Refuse(problem, line_number, kBadSize);
        entry->size = size;
        rest = digit + 1;
        entry->digest = NULL;
        if (with_digests) {
          Sha256Digest* digest = &list->digests[list->count];
          rest = ParseLineDigest(rest, digest);
          if (rest == NULL) return Refuse(problem, line_number, kBadDigest);
          entry->digest = digest;
        }
      } else {
        return Refuse(problem, line_number, kBadLine);
      }
      entry->path = rest;
      entry->length = (size_t)(line + line_length - rest);
      const wchar_t* reason = CheckRelativePath(entry->path, entry->length, root_length);
      if (reason != NULL) return Refuse(problem, line_number, reason);
      if (lstrcmpiW(entry->path, kInstallListFile) == 0) return Refuse(problem, line_number, kNamesItself);
      if (list->count >= kMaxEntries) return Refuse(problem, line_number, kTooBig);
      ++list->count;
    }
    at = end + 1;
    ++line_number;
  }
  return ERROR_SUCCESS;
}

// Sorts the entries by their upper-cased paths, then refuses duplicates.
DWORD CheckTree(InstallList* list, size_t text_length, ListProblem* problem) {
  list->keys = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (text_length + 1) * sizeof(wchar_t)));
  if (list->keys == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (!UpperCase(list->text, text_length + 1, list->keys)) return ERROR_INVALID_DATA;
  for (DWORD i = 0; i < list->count; ++i) list->entries[i].key = list->keys + (list->entries[i].path - list->text);
  SortEntries(list->entries, list->count);
  for (DWORD i = 0; i < list->count; ++i) {
    ListEntry* entry = &list->entries[i];
    if (i + 1 < list->count && CompareEntries(*entry, list->entries[i + 1]) == 0) {
      return RefuseEntry(problem, *entry, kDuplicate);
    }
  }
  // Every entry's folder is listed as a folder: what the list names is a
  // tree, so that nothing below a folder of the user's is ever ours.
  for (DWORD i = 0; i < list->count; ++i) {
    const ListEntry& entry = list->entries[i];
    size_t parent = entry.length;
    while (parent > 0 && entry.key[parent - 1] != L'\\') --parent;
    if (parent == 0) continue;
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
  return i == length && text[i] == '\0';
}

void Append(ListWriter* writer, const char* bytes, DWORD count) {
  if (writer->status != ERROR_SUCCESS) return;
  if (writer->used + count > writer->capacity) {
    DWORD capacity = writer->capacity * 2;
    while (writer->used + count > capacity) capacity *= 2;
    if (capacity > kMaxListBytes) {
      writer->status = ERROR_FILE_TOO_LARGE;
      return;
    }
    char* grown = static_cast<char*>(HeapReAlloc(GetProcessHeap(), 0, writer->bytes, capacity));
    if (grown == NULL) {
      writer->status = ERROR_NOT_ENOUGH_MEMORY;
      return;
    }
    writer->bytes = grown;
    writer->capacity = capacity;
  }
  CopyMemory(writer->bytes + writer->used, bytes, count);
  writer->used += count;
}

void AppendText(ListWriter* writer, const char* text) { Append(writer, text, (DWORD)lstrlenA(text)); }

}  // namespace

DWORD ParseInstallList(const char* bytes, DWORD size, size_t root_length, InstallList* list, ListProblem* problem) {
  ZeroMemory(list, sizeof(*list));
  ClearProblem(problem);
  if (size > kMaxListBytes) return Refuse(problem, 0, kTooBig);
  // An optional byte-order mark.
  if (size >= 3 && (BYTE)bytes[0] == 0xEF && (BYTE)bytes[1] == 0xBB && (BYTE)bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  DWORD header_end = 0;
  while (header_end < size && bytes[header_end] != '\n') ++header_end;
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
    return Refuse(problem, 1, kBadHeader);
  }
  int length = 0;
  if (size > 0) {
    length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, (int)size, NULL, 0);
    if (length <= 0) return Refuse(problem, 0, kNotText);
  }
  list->text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, ((SIZE_T)length + 1) * sizeof(wchar_t)));
  if (list->text == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  if (length > 0 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, (int)size, list->text, length) != length) {
    FreeInstallList(list);
    return Refuse(problem, 0, kNotText);
  }
  list->text[length] = L'\0';
  DWORD status = ParseLines(list->text, (size_t)length, root_length, with_digests, list, problem);
  if (status == ERROR_SUCCESS) status = CheckTree(list, (size_t)length, problem);
  if (status != ERROR_SUCCESS) FreeInstallList(list);
  return status;
}

DWORD ReadInstallListIn(HANDLE folder, size_t root_length, InstallList* list, ListProblem* problem) {
  ZeroMemory(list, sizeof(*list));
  ClearProblem(problem);
  const size_t name_length = sizeof(kInstallListFile) / sizeof(wchar_t) - 1;
  HANDLE file = NULL;
  DWORD status = OpenRelative(folder, kInstallListFile, name_length, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ, kOpenAny, &file);
  if (status == ERROR_PATH_NOT_FOUND) status = ERROR_FILE_NOT_FOUND;
  if (status != ERROR_SUCCESS) return status;
  BY_HANDLE_FILE_INFORMATION information;
  status = GetFileInformationByHandle(file, &information) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS &&
      ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
       !OpenedChildIsNamed(folder, file, kInstallListFile, name_length))) {
    status = Refuse(problem, 0, kLinked);
  }
  if (status == ERROR_SUCCESS && (information.nFileSizeHigh != 0 || information.nFileSizeLow > kMaxListBytes)) {
    status = Refuse(problem, 0, kTooBig);
  }
  char* bytes = NULL;
  DWORD size = information.nFileSizeLow;
  if (status == ERROR_SUCCESS) {
    bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    if (bytes == NULL) status = ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD read = 0;
  if (status == ERROR_SUCCESS && size > 0 && !ReadFile(file, bytes, size, &read, NULL)) status = GetLastError();
  if (status == ERROR_SUCCESS && read != size) status = ERROR_HANDLE_EOF;
  CloseHandleAndReset(&file);
  if (status == ERROR_SUCCESS) status = ParseInstallList(bytes, size, root_length, list, problem);
  if (bytes != NULL) HeapFree(GetProcessHeap(), 0, bytes);
  return status;
}

DWORD ReadInstallList(const wchar_t* folder, InstallList* list, ListProblem* problem) {
  ZeroMemory(list, sizeof(*list));
  ClearProblem(problem);
  HANDLE held = NULL;
  DWORD status = OpenFolderChecked(folder, 0, &held);
  if (status == ERROR_PATH_NOT_FOUND) status = ERROR_FILE_NOT_FOUND;
  if (status == ERROR_SUCCESS) status = ReadInstallListIn(held, TrimmedLength(folder), list, problem);
  CloseHandleAndReset(&held);
  return status;
}

void MakeAllButUserDataList(InstallList* list) {
  ZeroMemory(list, sizeof(*list));
  list->kind = kListInstalled;
  list->all_but_user_data = TRUE;
}

void FreeInstallList(InstallList* list) {
  if (list->text != NULL) HeapFree(GetProcessHeap(), 0, list->text);
  if (list->keys != NULL) HeapFree(GetProcessHeap(), 0, list->keys);
  if (list->entries != NULL) HeapFree(GetProcessHeap(), 0, list->entries);
  if (list->digests != NULL) HeapFree(GetProcessHeap(), 0, list->digests);
  ZeroMemory(list, sizeof(*list));
}

const ListEntry* FindInList(const InstallList& list, const wchar_t* relative, size_t length) {
  wchar_t key[MAX_PATH];
  if (length >= MAX_PATH || !UpperCase(relative, length, key)) return NULL;
  return Find(list, key, length);
}

BOOL IsListed(const InstallList& list, const wchar_t* relative, size_t length, BOOL folder) {
  if (list.all_but_user_data) return !IsUserData(relative, length);
  const ListEntry* entry = FindInList(list, relative, length);
  return entry != NULL && entry->folder == folder;
}

void BeginList(ListWriter* writer, ListKind kind) {
  writer->used = 0;
  writer->capacity = 16384;
  writer->status = ERROR_SUCCESS;
  writer->bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, writer->capacity));
  if (writer->bytes == NULL) {
    writer->status = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  AppendText(writer, kind == kListInstalled ? kHeaderInstalled : kHeaderRelease);
  AppendText(writer, "\r\n");
}

void AddToList(ListWriter* writer, const wchar_t* relative, size_t length, BOOL folder, ULONGLONG size) {
  if (writer->status != ERROR_SUCCESS) return;
  char line[3 * MAX_PATH + 32];
  DWORD at = 0;
  line[at++] = folder ? 'D' : 'F';
  line[at++] = '\t';
  if (!folder) {
    // Decimal digits by powers of ten: no 64-bit division, which 32-bit
    // programs would take from a library.
    static const ULONGLONG kPowers[] = {
        10000000000000000000ULL, 1000000000000000000ULL, 100000000000000000ULL, 10000000000000000ULL,
        1000000000000000ULL, 100000000000000ULL, 10000000000000ULL, 1000000000000ULL, 100000000000ULL,
        10000000000ULL, 1000000000ULL, 100000000ULL, 10000000ULL, 1000000ULL, 100000ULL, 10000ULL, 1000ULL,
        100ULL, 10ULL, 1ULL};
    BOOL started = FALSE;
    for (size_t i = 0; i < CountOf(kPowers); ++i) {
      char digit = '0';
      while (size >= kPowers[i]) {
        size -= kPowers[i];
        ++digit;
      }
      started = started || digit != '0' || kPowers[i] == 1;
      if (started) line[at++] = digit;
    }
    line[at++] = '\t';
  }
  int bytes = length == 0 ? 0
                          : WideCharToMultiByte(CP_UTF8, 0, relative, (int)length, line + at,
                                                (int)(sizeof(line) - at - 2), NULL, NULL);
  if (bytes <= 0) {
    writer->status = ERROR_INVALID_NAME;
    return;
  }
  at += (DWORD)bytes;
  line[at++] = '\r';
  line[at++] = '\n';
  Append(writer, line, at);
}

DWORD SaveList(const ListWriter& writer, const wchar_t* folder) {
  DWORD status = writer.status;
  PathBuffer path, temporary;
  if (status == ERROR_SUCCESS && !JoinPath(path, kPathCapacity, folder, kInstallListFile)) {
    status = ERROR_FILENAME_EXCED_RANGE;
  }
  if (status == ERROR_SUCCESS && (CopyInto(temporary, path) != kBoundedOk || AppendInto(temporary, kTemporarySuffix) != kBoundedOk)) {
    status = ERROR_FILENAME_EXCED_RANGE;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  if (status == ERROR_SUCCESS) {
    file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) status = GetLastError();
  }
  DWORD written = 0;
  if (status == ERROR_SUCCESS && !WriteFile(file, writer.bytes, writer.used, &written, NULL)) status = GetLastError();
  if (status == ERROR_SUCCESS && written != writer.used) status = ERROR_WRITE_FAULT;
  // Not flushed: the copied files beside it are not either, and a flush here
  // would wait for all of them to reach the disk. The rename makes the list
  // whole or absent for a run that is stopped.
  BOOL made = file != INVALID_HANDLE_VALUE;
  CloseHandleAndReset(&file);
  if (status == ERROR_SUCCESS && !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    status = GetLastError();
  }
  if (status != ERROR_SUCCESS && made) DeleteFileW(temporary);
  return status;
}

void DiscardList(ListWriter* writer) {
  if (writer->bytes != NULL) HeapFree(GetProcessHeap(), 0, writer->bytes);
  writer->bytes = NULL;
  writer->used = 0;
  writer->capacity = 0;
}
