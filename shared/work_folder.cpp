#include "work_folder.h"

#include <shlobj.h>

#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"
#include "product_names.h"
#include "run_log.h"
#include "system_library.h"
#include "tree_walk.h"

namespace {

// The marker's first lines, also a note to whoever finds the folder.
const char kMarkerNote[] =
    "This folder belongs to " KESTRELON_PRODUCT_NARROW " setup and uninstaller while they work on the installation "
    "beside it.\r\nThey remove it when they finish, or on their next run if they were stopped.\r\n";
const char kOperationField[] = "operation=";
const char kTargetField[] = "target=";
const char kStageField[] = "stage=";
const char kUserDataField[] = "user-data=";
const DWORD kMaxMarkerBytes = 4096;
const size_t kSuffixDigits = 8;
const int kNameAttempts = 4;

typedef BOOLEAN(WINAPI* RandomFn)(void*, ULONG);

// |target| without its trailing backslash, into |out|.
BOOL TrimmedCopy(const wchar_t* target, PathBuffer out) {
  if (CopyBounded(out, kPathCapacity, target) != kBoundedOk) return FALSE;
  out[TrimmedLength(out)] = L'\0';
  return out[0] != L'\0';
}

// |target| + |suffix| (+ "-" + eight random digits when |fresh|) into |out|.
BOOL FamilyName(const wchar_t* target, const wchar_t* suffix, BOOL fresh, PathBuffer out) {
  if (!TrimmedCopy(target, out) || AppendBounded(out, kPathCapacity, suffix) != kBoundedOk) return FALSE;
  if (!fresh) return TRUE;
  wchar_t digits[kSuffixDigits + 2] = {L'-'};
  RandomSuffix(digits + 1);
  return AppendBounded(out, kPathCapacity, digits) == kBoundedOk;
}

// Appends |text| as UTF-8 to |out| at |*used| (capacity |capacity|).
BOOL AppendUtf8(char* out, DWORD capacity, DWORD* used, const wchar_t* text) {
  if (text[0] == L'\0') return TRUE;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, out + *used, (int)(capacity - *used), NULL, NULL);
  if (bytes <= 0) return FALSE;
  *used += (DWORD)bytes - 1;  // without the terminator
  return TRUE;
}

BOOL AppendBytes(char* out, DWORD capacity, DWORD* used, const char* text) {
  for (; *text != '\0'; ++text) {
    if (*used + 1 >= capacity) return FALSE;
    out[(*used)++] = *text;
  }
  return TRUE;
}

DWORD WriteMarker(const WorkRecord& record) {
  char text[kMaxMarkerBytes];
  DWORD used = 0;
  BOOL made = AppendBytes(text, kMaxMarkerBytes, &used, kMarkerNote) &&
              AppendBytes(text, kMaxMarkerBytes, &used, kOperationField) &&
              AppendBytes(text, kMaxMarkerBytes, &used, record.operation == kWorkUpdate ? "update\r\n" : "removal\r\n") &&
              AppendBytes(text, kMaxMarkerBytes, &used, kTargetField) &&
              AppendUtf8(text, kMaxMarkerBytes, &used, record.target) &&
              AppendBytes(text, kMaxMarkerBytes, &used, "\r\n") && AppendBytes(text, kMaxMarkerBytes, &used, kStageField) &&
              AppendUtf8(text, kMaxMarkerBytes, &used, record.stage) &&
              AppendBytes(text, kMaxMarkerBytes, &used, "\r\n") &&
              AppendBytes(text, kMaxMarkerBytes, &used, kUserDataField) &&
              AppendBytes(text, kMaxMarkerBytes, &used, record.delete_user_data ? "delete\r\n" : "keep\r\n");
  if (!made) return ERROR_INSUFFICIENT_BUFFER;
  PathBuffer marker;
  if (!WorkFolderEntry(record.work, kWorkMarkerFile, marker)) return ERROR_FILENAME_EXCED_RANGE;
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  DWORD status = WriteFile(file, text, used, &written, NULL) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS && written != used) status = ERROR_WRITE_FAULT;
  if (status == ERROR_SUCCESS && !FlushFileBuffers(file)) status = GetLastError();
  CloseHandleAndReset(&file);
  return status;
}

// The line that begins at |*at| with |field|: its value, terminated in
// place, or NULL.
char* ReadField(char* text, DWORD size, DWORD* at, const char* field) {
  DWORD i = *at;
  for (const char* f = field; *f != '\0'; ++f, ++i) {
    if (i >= size || text[i] != *f) return NULL;
  }
  char* value = text + i;
  while (i < size && text[i] != '\r') ++i;
  if (i + 1 >= size || text[i + 1] != '\n') return NULL;
  text[i] = '\0';
  *at = i + 2;
  return value;
}

BOOL Utf8ToPath(const char* text, PathBuffer out) {
  out[0] = L'\0';
  if (text[0] == '\0') return TRUE;
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, kPathCapacity);
  return length > 0;
}

// Only the marker, the "old" folder and the first stage's program file
// stand at the top of a work folder.
DWORD OnlyWorkEntries(const WalkEntry& entry, void*) {
  if (entry.event == kWalkFolderDone) return ERROR_SUCCESS;
  BOOL known = (entry.event == kWalkFile && (lstrcmpiW(entry.name, kWorkMarkerFile) == 0 ||
                                             lstrcmpiW(entry.name, kUninstallerFile) == 0)) ||
               (entry.event == kWalkFolder && lstrcmpiW(entry.name, kWorkOldFolder) == 0);
  if (!known) return ERROR_DIRECTORY;
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

// Reads the marker of |work|, which must be a plain file with one name,
// owned by someone trusted.
WorkTrust ReadMarker(const wchar_t* work, char* text, DWORD* size) {
  PathBuffer marker;
  if (!WorkFolderEntry(work, kWorkMarkerFile, marker)) return kWorkNotOurs;
  HANDLE file = CreateFileW(marker, GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) return kWorkNotOurs;
  WorkTrust trust = kWorkOurs;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information) || information.nNumberOfLinks != 1 ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      !OpenedWhereNamed(file, marker) ||
      information.nFileSizeHigh != 0 || information.nFileSizeLow >= kMaxMarkerBytes) {
    trust = kWorkNotOurs;
  }
  if (trust == kWorkOurs && CheckTrustedOwner(file, marker) != ERROR_SUCCESS) trust = kWorkUntrusted;
  *size = 0;
  if (trust == kWorkOurs && (!ReadFile(file, text, kMaxMarkerBytes - 1, size, NULL) || *size != information.nFileSizeLow)) {
    trust = kWorkNotOurs;
  }
  CloseHandleAndReset(&file);
  return trust;
}

// "-" and eight hexadecimal digits, and nothing after them.
BOOL HasRandomTail(const wchar_t* rest) {
  if (*rest != L'-') return FALSE;
  size_t digits = 0;
  for (++rest; *rest != L'\0'; ++rest, ++digits) {
    BOOL hex = (*rest >= L'0' && *rest <= L'9') || (*rest >= L'a' && *rest <= L'f') || (*rest >= L'A' && *rest <= L'F');
    if (!hex) return FALSE;
  }
  return digits == kSuffixDigits;
}

// |name| is |prefix| alone, or |prefix| with a random tail.
BOOL IsFamilyName(const wchar_t* name, const wchar_t* prefix, size_t prefix_length) {
  if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, name, (int)prefix_length, prefix, (int)prefix_length) !=
      CSTR_EQUAL) {
    return FALSE;
  }
  return name[prefix_length] == L'\0' || HasRandomTail(name + prefix_length);
}

}  // namespace

void RandomSuffix(wchar_t* out) {
  RandomFn random = LibraryFunction<RandomFn>(GetModuleHandleW(L"advapi32.dll"), "SystemFunction036");
  BYTE bytes[kSuffixDigits / 2] = {0};
  if (random == NULL || !random(bytes, sizeof(bytes))) {
    // Never the only defence: a fresh name is made with CreateDirectory, which
    // fails on anything that stands there.
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    DWORD mixed = (DWORD)counter.QuadPart ^ GetCurrentProcessId() ^ GetTickCount();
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
  ZeroMemory(out, sizeof(PathBuffer));
  if (FamilyName(target, kWorkFolderSuffix, FALSE, out)) return TRUE;
  out[0] = L'\0';
  return FALSE;
}

size_t WorkFolderOverhead() {
  return TextLength(kWorkFolderSuffix) + 1 + kSuffixDigits + 1 + TextLength(kWorkOldFolder);
}

size_t StageOverhead() { return TextLength(kStageFolderSuffix) + 1 + kSuffixDigits; }

DWORD CreateWorkFolder(FolderAudience audience, WorkRecord* record) {
  PathBuffer target;
  if (!TrimmedCopy(record->target, target)) return ERROR_INVALID_NAME;
  CopyInto(record->target, target);
  record->stage[0] = L'\0';
  // The folders above the target, when missing, are plain folders of the
  // drive: they are made as the shell makes folders.
  PathBuffer parent;
  const wchar_t* name = NULL;
  if (!SplitFolderPath(target, parent, &name)) return ERROR_INVALID_NAME;
  if (GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES) {
    int made = SHCreateDirectoryExW(NULL, parent, NULL);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return (DWORD)made;
  }
  DWORD status = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && status == ERROR_ALREADY_EXISTS; ++attempt) {
    if (!FamilyName(target, kWorkFolderSuffix, attempt > 0, record->work)) return ERROR_FILENAME_EXCED_RANGE;
    status = CreateProtectedFolder(record->work, audience);
    if (status == ERROR_ALREADY_EXISTS) LogStep(L"work folder name taken", record->work, status);
  }
  if (status != ERROR_SUCCESS) return status;
  if (record->operation == kWorkUpdate && !FamilyName(target, kStageFolderSuffix, TRUE, record->stage)) {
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

BOOL ParseWorkMarker(const char* given, DWORD size, const wchar_t* target, WorkRecord* record) {
  char text[kMaxMarkerBytes];
  if (size >= kMaxMarkerBytes) return FALSE;
  CopyMemory(text, given, size);
  text[size] = '\0';
  DWORD at = 0;
  for (const char* note = kMarkerNote; *note != '\0'; ++note, ++at) {
    if (at >= size || text[at] != *note) return FALSE;
  }
  char* operation = ReadField(text, size, &at, kOperationField);
  char* target_text = operation != NULL ? ReadField(text, size, &at, kTargetField) : NULL;
  char* stage = target_text != NULL ? ReadField(text, size, &at, kStageField) : NULL;
  char* user_data = stage != NULL ? ReadField(text, size, &at, kUserDataField) : NULL;
  if (user_data == NULL || at != size) return FALSE;
  if (lstrcmpA(operation, "update") == 0) {
    record->operation = kWorkUpdate;
  } else if (lstrcmpA(operation, "removal") == 0) {
    record->operation = kWorkRemoval;
  } else {
    return FALSE;
  }
  if (lstrcmpA(user_data, "delete") == 0) {
    record->delete_user_data = TRUE;
  } else if (lstrcmpA(user_data, "keep") == 0) {
    record->delete_user_data = FALSE;
  } else {
    return FALSE;
  }
  PathBuffer trimmed;
  if (!Utf8ToPath(target_text, record->target) || !TrimmedCopy(target, trimmed) ||
      !SamePathText(record->target, trimmed) || !Utf8ToPath(stage, record->stage)) {
    return FALSE;
  }
  if (record->operation == kWorkRemoval) return record->stage[0] == L'\0';
  // The stage is a sibling of the target of the family's own name, never
  // anything else that a marker could name.
  PathBuffer prefix;
  if (!FamilyName(trimmed, kStageFolderSuffix, FALSE, prefix)) return FALSE;
  size_t length = TextLength(prefix);
  if (TextLength(record->stage) <= length) return FALSE;
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, record->stage, (int)length, prefix, (int)length) ==
             CSTR_EQUAL &&
         HasRandomTail(record->stage + length);
}

WorkTrust ReadWorkFolder(const wchar_t* work, const wchar_t* target, WorkRecord* record) {
  ZeroMemory(record, sizeof(*record));
  HANDLE folder = NULL;
  if (OpenFolderChecked(work, READ_CONTROL, &folder) != ERROR_SUCCESS) return kWorkNotOurs;
  WorkTrust trust = CheckTrustedOwner(folder, work) == ERROR_SUCCESS ? kWorkOurs : kWorkUntrusted;
  char text[kMaxMarkerBytes];
  DWORD size = 0;
  if (trust == kWorkOurs) trust = ReadMarker(work, text, &size);
  if (trust == kWorkOurs && !ParseWorkMarker(text, size, target, record)) trust = kWorkNotOurs;
  if (trust == kWorkOurs && WalkHeldTree(folder, work, 0, OnlyWorkEntries, NULL) != ERROR_SUCCESS) {
    trust = kWorkNotOurs;
  }
  CloseHandleAndReset(&folder);
  if (trust == kWorkOurs) CopyInto(record->work, work);
  return trust;
}

DWORD ForEachWorkFolder(const wchar_t* target, WorkFolderVisitor visit, void* context) {
  PathBuffer pattern, prefix;
  if (!FamilyName(target, kWorkFolderSuffix, FALSE, prefix) || CopyInto(pattern, prefix) != kBoundedOk ||
      AppendInto(pattern, L"*") != kBoundedOk) {
    return ERROR_SUCCESS;
  }
  size_t name_at = TextLength(prefix);
  while (name_at > 0 && prefix[name_at - 1] != L'\\') --name_at;
  size_t prefix_name_length = TextLength(prefix) - name_at;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
  DWORD status = ERROR_SUCCESS;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (!IsFamilyName(found.cFileName, prefix + name_at, prefix_name_length)) continue;
    PathBuffer work;
    CopyInto(work, prefix);
    work[name_at] = L'\0';
    if (AppendInto(work, found.cFileName) != kBoundedOk) continue;
    WorkRecord record;
    WorkTrust trust = ReadWorkFolder(work, target, &record);
    if (trust == kWorkUntrusted) {
      LogStep(L"work folder of another owner: left alone", work, ERROR_INVALID_OWNER);
    } else if (trust == kWorkNotOurs) {
      LogStep(L"not our work folder: left alone", work, ERROR_ALREADY_EXISTS);
    } else {
      status = visit(record, context);
    }
  } while (status == ERROR_SUCCESS && FindNextFileW(find, &found));
  FindCloseAndReset(&find);
  return status;
}
