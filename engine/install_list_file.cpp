// The installed-files list's file: read through the folder's handle, never
// through a link; written in memory, then saved under a temporary name and
// renamed over the old one, so that a stopped run leaves the whole list or
// none.
#include "install_list.h"

#include "bounded_string.h"
#include "handles.h"
#include "install_list_format.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"

namespace {

const wchar_t kTemporarySuffix[] = L".new";

// Once a step has failed, later calls do nothing, so callers can append freely and check only in
// SaveList. Capacity doubles from 16384, which reaches kMaxListBytes exactly after nine doublings.
// A list that needs more fails here with ERROR_FILE_TOO_LARGE, so none is saved that
// ReadInstallListIn would refuse for its size.
void Append(ListWriter* writer, const char* bytes, DWORD count) {
  if (writer->status != ERROR_SUCCESS) return;
  if (writer->used + count > writer->capacity) {
    DWORD capacity = writer->capacity * 2;
    while (writer->used + count > capacity) capacity *= 2;
    if (capacity > kMaxListBytes) {
      writer->status = ERROR_FILE_TOO_LARGE;
      return;
    }
    // HeapReAlloc leaves the old block valid when it fails, so the result goes into its own
    // pointer first; DiscardList can still free writer->bytes.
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

DWORD ReadInstallListIn(HANDLE folder, size_t root_length, InstallList* list, ListProblem* problem) {
  ZeroMemory(list, sizeof(*list));
  ClearListProblem(problem);
  const size_t name_length = sizeof(kInstallListFile) / sizeof(wchar_t) - 1;
  OwnedHandle file;
  // Sharing only reads keeps writers out while the handle is open, so the size queried below still
  // holds for the read.
  DWORD status = OpenRelative({folder, kInstallListFile, name_length}, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ, kOpenAny, file.out());
  if (status == ERROR_PATH_NOT_FOUND) status = ERROR_FILE_NOT_FOUND;
  if (status != ERROR_SUCCESS) return status;
  BY_HANDLE_FILE_INFORMATION information;
  status = GetFileInformationByHandle(file.get(), &information) ? ERROR_SUCCESS : GetLastError();
  if (status == ERROR_SUCCESS &&
      ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
       !OpenedChildIsNamed(folder, file.get(), kInstallListFile, name_length))) {
    status = RefuseList(problem, 0, kListLinked);
  }
  // The high half must be tested too: a file of 4 GiB and 10 bytes has a low half of only 10.
  if (status == ERROR_SUCCESS && (information.nFileSizeHigh != 0 || information.nFileSizeLow > kMaxListBytes)) {
    status = RefuseList(problem, 0, kListTooBig);
  }
  OwnedHeap<char> bytes;
  DWORD size = information.nFileSizeLow;
  if (status == ERROR_SUCCESS) {
    *bytes.out() = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    if (bytes.get() == NULL) status = ERROR_NOT_ENOUGH_MEMORY;
  }
  DWORD read = 0;
  if (status == ERROR_SUCCESS && size > 0 && !ReadFile(file.get(), bytes.get(), size, &read, NULL)) {
    status = GetLastError();
  }
  // A short read is an error, since a list cut at a line's end could otherwise pass for a
  // complete, shorter one.
  if (status == ERROR_SUCCESS && read != size) status = ERROR_HANDLE_EOF;
  file.reset();
  return status == ERROR_SUCCESS ? ParseInstallList(bytes.get(), size, root_length, list, problem) : status;
}

DWORD ReadInstallList(const wchar_t* folder, InstallList* list, ListProblem* problem) {
  ZeroMemory(list, sizeof(*list));
  ClearListProblem(problem);
  OwnedHandle held;
  DWORD status = OpenFolderChecked(folder, 0, held.out());
  // A missing folder counts as a missing list, so callers have one code to test for "no list".
  if (status == ERROR_PATH_NOT_FOUND) status = ERROR_FILE_NOT_FOUND;
  if (status == ERROR_SUCCESS) status = ReadInstallListIn(held.get(), TrimmedLength(folder), list, problem);
  return status;
}

void BeginList(ListWriter* writer, ListKind kind) {
  writer->used = 0;
  writer->capacity = 16384;
  writer->status = ERROR_SUCCESS;
  writer->bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, writer->capacity));
  if (writer->bytes == NULL) {
    // The failure stays in the writer: AddToList then returns at once and SaveList reports it.
    writer->status = ERROR_NOT_ENOUGH_MEMORY;
    return;
  }
  AppendText(writer, kind == kListInstalled ? kHeaderInstalled : kHeaderRelease);
  AppendText(writer, "\r\n");
}

void AddToList(ListWriter* writer, const wchar_t* relative, size_t length, BOOL folder, ULONGLONG size) {
  if (writer->status != ERROR_SUCCESS) return;
  // A UTF-16 unit takes at most 3 bytes in UTF-8. Beside 780 bytes for a path of MAX_PATH units,
  // the other 32 hold the letter, two tabs, up to 20 digits and CR LF, 25 in all.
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
      // Each digit is the number of times its power can be subtracted: 1234 loses 1000 once, 100
      // twice, 10 three times and 1 four times.
      while (size >= kPowers[i]) {
        size -= kPowers[i];
        ++digit;
      }
      // Leading zeros are skipped, but the last power always writes its digit, so an empty file
      // gets "0".
      started = started || digit != '0' || kPowers[i] == 1;
      if (started) line[at++] = digit;
    }
    line[at++] = '\t';
  }
  int bytes = length == 0 ? 0
                          : WideCharToMultiByte(CP_UTF8, 0, relative, (int)length, line + at,
                                                (int)(sizeof(line) - at - 2), NULL, NULL);
  // An empty path, or one too long for the buffer, fails the whole list rather than leaving an
  // entry out unnoticed.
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
    // CREATE_ALWAYS overwrites a temporary file that a stopped run left behind.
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
  // The file was opened without sharing, so it must be closed before it can be renamed or deleted.
  CloseHandleAndReset(&file);
  if (status == ERROR_SUCCESS && !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    status = GetLastError();
  }
  // Only a temporary file that this call opened is deleted; a list already under the final name
  // stays as it was.
  if (status != ERROR_SUCCESS && made) DeleteFileW(temporary);
  return status;
}

// The status is kept, and a second call is harmless because the pointer is NULL by then.
void DiscardList(ListWriter* writer) {
  if (writer->bytes != NULL) HeapFree(GetProcessHeap(), 0, writer->bytes);
  writer->bytes = NULL;
  writer->used = 0;
  writer->capacity = 0;
}
