#include "work_folder.h"

#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "system_library.h"
#include "tree_walk.h"

namespace {

// The marker: this note, then one field a line (the operation, the target,
// the stage or nothing, the user data's fate), UTF-16.
const wchar_t kMarkerNote[] = KESTRELON_PRODUCT L" setup's work folder: removed when done, or by the next run.\r\n";
const wchar_t kUpdate[] = L"update";
const wchar_t kRemoval[] = L"removal";
const wchar_t kKeep[] = L"keep";
const wchar_t kDelete[] = L"delete";
const DWORD kMarkerCharacters = 1024;
const size_t kSuffixDigits = 8;
const int kNameAttempts = 4;

typedef BOOLEAN(WINAPI* RandomFn)(void*, ULONG);

// |target| (one trailing backslash dropped) + |suffix| (+ "-" and eight
// random digits when |fresh|) into |out|.
BOOL FamilyName(const wchar_t* target, const wchar_t* suffix, BOOL fresh, PathBuffer out) {
  if (CopyBounded(out, kPathCapacity, target) != kBoundedOk) return FALSE;
  out[TrimmedLength(out)] = L'\0';
  wchar_t tail[kSuffixDigits + 2] = {L'-'};
  RandomSuffix(tail + 1);
  return out[0] != L'\0' && AppendBounded(out, kPathCapacity, suffix) == kBoundedOk &&
         (!fresh || AppendBounded(out, kPathCapacity, tail) == kBoundedOk);
}

// "-" and eight hexadecimal digits, and nothing after them.
BOOL HasRandomTail(const wchar_t* rest) {
  if (*rest != L'-') return FALSE;
  size_t digits = 0;
  for (++rest; *rest != L'\0'; ++rest, ++digits) {
    wchar_t c = *rest;
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return FALSE;
  }
  return digits == kSuffixDigits;
}

// |text| begins with |prefix|, letter case aside, and goes on with a random
// tail or, when |alone|, with nothing.
BOOL InFamily(const wchar_t* text, const wchar_t* prefix, BOOL alone) {
  size_t length = TextLength(prefix);
  if (TextLength(text) < length ||
      CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, text, (int)length, prefix, (int)length) != CSTR_EQUAL) {
    return FALSE;
  }
  return (alone && text[length] == L'\0') || HasRandomTail(text + length);
}

DWORD WriteMarker(const WorkRecord& record) {
  wchar_t text[kMarkerCharacters];
  BOOL update = record.operation == kWorkUpdate;
  const wchar_t* const parts[] = {kMarkerNote, update ? kUpdate : kRemoval, L"\n", record.target, L"\n",
                                  record.stage, L"\n", record.delete_user_data ? kDelete : kKeep, L"\n"};
  PathBuffer marker;
  if (CopyInto(text, L"") != kBoundedOk || AppendAll(text, kMarkerCharacters, parts, CountOf(parts)) != kBoundedOk ||
      !WorkFolderEntry(record.work, kWorkMarkerFile, marker)) {
    return ERROR_INSUFFICIENT_BUFFER;
  }
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD bytes = (DWORD)(TextLength(text) * sizeof(wchar_t)), written = 0;
  DWORD status = WriteFile(file, text, bytes, &written, NULL) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS && written != bytes) status = ERROR_WRITE_FAULT;
  CloseHandleAndReset(&file);
  return status;
}

// Cuts the next field off |*at| (up to its line end) and returns it.
const wchar_t* NextField(wchar_t** at) {
  wchar_t* start = *at;
  wchar_t* end = start;
  while (*end != L'\0' && *end != L'\n') ++end;
  if (*end != L'\n') return NULL;
  *end = L'\0';
  *at = end + 1;
  return start;
}

// TRUE when the open |file| is a plain file (no folder, no reparse point)
// with one name; |information| is filled.
BOOL IsPlainFileWithOneName(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  return GetFileInformationByHandle(file, information) && information->nNumberOfLinks == 1 &&
         !(information->dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
}

// Reads the marker of |work|, which must be a plain file with one name where
// its path says, owned by someone trusted, into |text|.
WorkTrust ReadMarker(const wchar_t* work, wchar_t* text) {
  PathBuffer marker;
  if (!WorkFolderEntry(work, kWorkMarkerFile, marker)) return kWorkNotOurs;
  HANDLE file = CreateFileW(marker, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) return kWorkNotOurs;
  BY_HANDLE_FILE_INFORMATION information;
  DWORD read = 0;
  WorkTrust trust = IsPlainFileWithOneName(file, &information) && OpenedWhereNamed(file, marker) &&
                            ReadFile(file, text, (kMarkerCharacters - 1) * sizeof(wchar_t), &read, NULL)
                        ? kWorkOurs
                        : kWorkNotOurs;
  text[read / sizeof(wchar_t)] = L'\0';
  if (trust == kWorkOurs && CheckTrustedOwner(file, marker) != ERROR_SUCCESS) trust = kWorkUntrusted;
  CloseHandleAndReset(&file);
  return trust;
}

// TRUE when the open |marker| is a plain file with one name that holds the
// start of the marker's note and less than the whole note: what a run stopped
// between creating the marker and writing it leaves.
BOOL IsStartOfMarker(HANDLE marker) {
  const DWORD note_bytes = (DWORD)(TextLength(kMarkerNote) * sizeof(wchar_t));
  BY_HANDLE_FILE_INFORMATION information;
  if (!IsPlainFileWithOneName(marker, &information) || information.nFileSizeHigh != 0 ||
      information.nFileSizeLow >= note_bytes) {
    return FALSE;
  }
  wchar_t text[sizeof(kMarkerNote) / sizeof(wchar_t)];
  DWORD read = 0;
  if (!ReadFile(marker, text, note_bytes, &read, NULL) || read != information.nFileSizeLow) return FALSE;
  const BYTE* got = reinterpret_cast<const BYTE*>(text);
  const BYTE* note = reinterpret_cast<const BYTE*>(kMarkerNote);
  for (DWORD i = 0; i < read; ++i) {
    if (got[i] != note[i]) return FALSE;
  }
  return TRUE;
}

// Deletes the folder |work| of the family when a run was stopped while it
// made it: the folder is empty, or holds nothing but the start of a marker.
// Nothing in such a folder can be anyone's; anything else keeps it. TRUE
// when it is gone.
BOOL RemoveUnfinishedWorkFolder(const wchar_t* work) {
  HANDLE folder = NULL, marker = NULL;
  FolderListing listing = {NULL, 0, FALSE};
  BOOL unfinished = OpenFolderChecked(work, DELETE | READ_CONTROL, &folder) == ERROR_SUCCESS &&
                    CheckTrustedOwner(folder, work) == ERROR_SUCCESS && ListFolder(folder, &listing) == ERROR_SUCCESS;
  SIZE_T cursor = 0;
  ListedEntry entry;
  // One entry: it must be the marker, or the open by the marker's name fails.
  if (unfinished && NextListedEntry(listing, &cursor, &entry)) {
    unfinished = !NextListedEntry(listing, &cursor, &entry) &&
                 OpenRelative(folder, kWorkMarkerFile, TextLength(kWorkMarkerFile),
                              DELETE | FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, kOpenNonFolder,
                              &marker) == ERROR_SUCCESS &&
                 IsStartOfMarker(marker) && MarkForDeletion(marker) == ERROR_SUCCESS;
    CloseHandleAndReset(&marker);  // the marked marker goes here
  }
  unfinished = unfinished && MarkForDeletion(folder) == ERROR_SUCCESS;
  FreeFolderListing(&listing);
  CloseHandleAndReset(&folder);
  return unfinished;
}

}  // namespace

void RandomSuffix(wchar_t* out) {
  RandomFn random = LibraryFunction<RandomFn>(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036");
  BYTE bytes[kSuffixDigits / 2] = {0};
  if (random == NULL || !random(bytes, sizeof(bytes))) {
    // Never the only defence: a fresh name is made with CreateDirectory, which
    // fails on anything that stands there.
    DWORD mixed = GetTickCount() ^ (GetCurrentProcessId() << 16);
    CopyMemory(bytes, &mixed, sizeof(bytes));
  }
  const wchar_t kHex[] = L"0123456789abcdef";
  for (size_t i = 0; i < sizeof(bytes); ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[kSuffixDigits] = L'\0';
}

BOOL WorkFolderEntry(const wchar_t* work, const wchar_t* name, PathBuffer out) {
  return JoinPath(out, kPathCapacity, work, name);
}

BOOL MakeWorkFolderPath(const wchar_t* target, PathBuffer out) {
  if (FamilyName(target, kWorkFolderSuffix, FALSE, out)) return TRUE;
  out[0] = L'\0';
  return FALSE;
}

size_t WorkFolderOverhead() {
  return TextLength(kWorkFolderSuffix) + 1 + kSuffixDigits + 1 + TextLength(kWorkOldFolder);
}

size_t StageOverhead() { return TextLength(kStageFolderSuffix) + 1 + kSuffixDigits; }

DWORD CreateWorkFolder(FolderAudience audience, WorkRecord* record) {
  record->target[TrimmedLength(record->target)] = L'\0';
  record->stage[0] = L'\0';
  DWORD status = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && status == ERROR_ALREADY_EXISTS; ++attempt) {
    if (!FamilyName(record->target, kWorkFolderSuffix, attempt > 0, record->work)) return ERROR_FILENAME_EXCED_RANGE;
    status = CreateProtectedFolder(record->work, audience);
    if (status == ERROR_ALREADY_EXISTS) LogStep(L"work folder name taken", record->work, status);
  }
  if (status != ERROR_SUCCESS) return status;
  if (record->operation == kWorkUpdate && !FamilyName(record->target, kStageFolderSuffix, TRUE, record->stage)) {
    status = ERROR_FILENAME_EXCED_RANGE;
  }
  if (status == ERROR_SUCCESS) status = WriteMarker(*record);
  if (status != ERROR_SUCCESS) {
    PathBuffer marker;
    if (WorkFolderEntry(record->work, kWorkMarkerFile, marker)) DeleteFileW(marker);
    RemoveDirectoryW(record->work);
  }
  return status;
}

BOOL ParseWorkMarker(const wchar_t* given, const wchar_t* target, WorkRecord* record) {
  wchar_t text[kMarkerCharacters];
  if (!StartsWith(given, kMarkerNote) || CopyInto(text, given + TextLength(kMarkerNote)) != kBoundedOk) return FALSE;
  wchar_t* at = text;
  const wchar_t* operation = NextField(&at);
  const wchar_t* target_text = operation != NULL ? NextField(&at) : NULL;
  const wchar_t* stage = target_text != NULL ? NextField(&at) : NULL;
  const wchar_t* user_data = stage != NULL ? NextField(&at) : NULL;
  if (user_data == NULL || *at != L'\0') return FALSE;
  BOOL update = SameText(operation, kUpdate);
  record->operation = update ? kWorkUpdate : kWorkRemoval;
  record->delete_user_data = SameText(user_data, kDelete);
  if ((!update && !SameText(operation, kRemoval)) || (!record->delete_user_data && !SameText(user_data, kKeep)) ||
      !SamePathText(target_text, target) || CopyInto(record->target, target_text) != kBoundedOk ||
      CopyInto(record->stage, stage) != kBoundedOk) {
    return FALSE;
  }
  // The stage is a sibling of the target of the family's own name, never
  // anything else that a marker could name.
  PathBuffer prefix;
  if (!update) return stage[0] == L'\0';
  return FamilyName(record->target, kStageFolderSuffix, FALSE, prefix) && InFamily(stage, prefix, FALSE);
}

WorkTrust ReadWorkFolder(const wchar_t* work, const wchar_t* target, WorkRecord* record) {
  ZeroMemory(record, sizeof(*record));
  HANDLE folder = NULL;
  if (OpenFolderChecked(work, READ_CONTROL, &folder) != ERROR_SUCCESS) return kWorkNotOurs;
  WorkTrust trust = CheckTrustedOwner(folder, work) == ERROR_SUCCESS ? kWorkOurs : kWorkUntrusted;
  CloseHandleAndReset(&folder);
  wchar_t text[kMarkerCharacters];
  if (trust == kWorkOurs) trust = ReadMarker(work, text);
  if (trust == kWorkOurs && !ParseWorkMarker(text, target, record)) trust = kWorkNotOurs;
  if (trust == kWorkOurs) CopyInto(record->work, work);
  return trust;
}

DWORD ForEachWorkFolder(const wchar_t* target, WorkFolderVisitor visit, void* context) {
  PathBuffer prefix, pattern, work;
  if (!FamilyName(target, kWorkFolderSuffix, FALSE, prefix) || CopyInto(pattern, prefix) != kBoundedOk ||
      AppendInto(pattern, L"*") != kBoundedOk) {
    return ERROR_SUCCESS;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
  size_t name_at = TextLength(prefix);
  while (name_at > 0 && prefix[name_at - 1] != L'\\') --name_at;
  DWORD status = ERROR_SUCCESS;
  do {
    CopyInto(work, prefix);
    work[name_at] = L'\0';
    WorkRecord record;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || AppendInto(work, found.cFileName) != kBoundedOk ||
        !InFamily(work, prefix, TRUE)) {
      continue;
    }
    WorkTrust trust = ReadWorkFolder(work, target, &record);
    if (trust == kWorkOurs) {
      status = visit(record, context);
    } else if (trust == kWorkNotOurs && RemoveUnfinishedWorkFolder(work)) {
      LogStep(L"unfinished work folder deleted", work, ERROR_SUCCESS);
    } else {
      LogStep(trust == kWorkUntrusted ? L"work folder of another owner: left alone" : L"not our work folder: left alone",
              work, trust == kWorkUntrusted ? ERROR_INVALID_OWNER : ERROR_ALREADY_EXISTS);
    }
  } while (status == ERROR_SUCCESS && FindNextFileW(find, &found));
  FindCloseAndReset(&find);
  return status;
}
