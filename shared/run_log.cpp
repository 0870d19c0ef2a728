#include "run_log.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"

namespace {

const size_t kLineCapacity = 1024;
const size_t kProgramCapacity = 32;
PathBuffer LogPath = {0};
// The path that --log= asked for, and why it was refused (NULL: it was not).
PathBuffer AskedPath = {0};
const wchar_t* Refusal = NULL;
BOOL RefusalShown = FALSE;
wchar_t LogProgram[kProgramCapacity] = {0};

const wchar_t kCutMark[] = L" [cut]";

// Writes |value| as |digits| decimal digits (leading zeros) at |out|.
void PutDigits(wchar_t* out, DWORD value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DD hh:mm:ss.mmm" of the local time into |stamp| (24 characters
// with the terminator).
void FormatStamp(wchar_t (&stamp)[24]) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const wchar_t pattern[] = L"0000-00-00 00:00:00.000";
  for (size_t i = 0; i < CountOf(pattern); ++i) stamp[i] = pattern[i];
  PutDigits(stamp, now.wYear, 4);
  PutDigits(stamp + 5, now.wMonth, 2);
  PutDigits(stamp + 8, now.wDay, 2);
  PutDigits(stamp + 11, now.wHour, 2);
  PutDigits(stamp + 14, now.wMinute, 2);
  PutDigits(stamp + 17, now.wSecond, 2);
  PutDigits(stamp + 20, now.wMilliseconds, 3);
}

// Builds the line in |line|. The tail " | code N" is kept whole: a detail too
// long for the line is cut before it and the cut is marked.
void FormatLine(wchar_t* line, size_t capacity, const wchar_t* step, const wchar_t* detail, const wchar_t* more,
                DWORD code) {
  wchar_t stamp[24];
  FormatStamp(stamp);
  wchar_t process[12] = {0};
  wchar_t code_text[12] = {0};
  wchar_t tail[40] = {0};
  // 10 digits of a DWORD fit in 12 characters; " | code " and 10 digits in 40.
  if (FormatUnsigned(process, CountOf(process), GetCurrentProcessId()) != kBoundedOk ||
      FormatUnsigned(code_text, CountOf(code_text), code) != kBoundedOk ||
      CopyInto(tail, L" | code ") != kBoundedOk || AppendInto(tail, code_text) != kBoundedOk) {
    line[0] = L'\0';
    return;
  }
  const wchar_t* const head[] = {
      stamp, L" ", LogProgram, L" ", process, L" | ", step, L" | ", detail != NULL ? detail : L"",
      more != NULL ? L" -> " : L"", more != NULL ? more : L"",
  };
  // The head is bounded short of the end, so that the mark and the tail fit.
  size_t tail_length = TextLength(tail);
  line[0] = L'\0';
  HRESULT result = AppendAll(line, capacity - tail_length - TextLength(kCutMark), head, CountOf(head));
  if (result == kBoundedTruncated) result = AppendBounded(line, capacity - tail_length, kCutMark);
  if (result == kBoundedOk) result = AppendBounded(line, capacity, tail);
  if (result != kBoundedOk) line[0] = L'\0';
}

const wchar_t kRefusedLink[] = L"it is a link";
const wchar_t kRefusedNames[] = L"it has more than one name (a hard link)";
const wchar_t kRefusedKind[] = L"it is not a plain file on a disk";

// The checks on the open log: a plain disk file with one name, reached
// where its path says (a link that a folder's other users planted would send
// the lines, or a new file, anywhere the user may write).
const wchar_t* RefusalOf(HANDLE file, const wchar_t* path) {
  if (GetFileType(file) != FILE_TYPE_DISK) return kRefusedKind;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return kRefusedKind;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRefusedLink;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kRefusedKind;
  if (information.nNumberOfLinks != 1) return kRefusedNames;
  // A Unix link under Wine opens as what it leads to, with no reparse point.
  if (!OpenedWhereNamed(file, path)) return kRefusedLink;
  return NULL;
}

// Opens the log for appending, never through a link: an existing file, or
// a new one made where nothing stands. NULL when it cannot or may not be
// written; a refusal stops the log.
HANDLE OpenLog() {
  const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE file = CreateFileW(LogPath, access, share, NULL, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  const wchar_t* refusal = NULL;
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(LogPath);
    // A link whose target is missing opens as itself on Windows: a new file
    // is made only where nothing at all stands.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      refusal = kRefusedKind;
    } else if (error == ERROR_FILE_NOT_FOUND) {
      file = CreateFileW(LogPath, access, share, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         NULL);
    }
  }
  if (file == INVALID_HANDLE_VALUE && refusal == NULL) return NULL;
  if (refusal == NULL) refusal = RefusalOf(file, LogPath);
  if (refusal != NULL) {
    CloseHandleAndReset(&file);
    Refusal = refusal;
    LogPath[0] = L'\0';
    return NULL;
  }
  return file;
}

// Appends |line| and a line end to the log as UTF-8.
void WriteLine(const wchar_t* line) {
  char bytes[3 * kLineCapacity + 2];
  int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, 3 * kLineCapacity, NULL, NULL);
  if (length <= 0) return;
  bytes[length - 1] = '\r';
  bytes[length] = '\n';
  HANDLE file = OpenLog();
  if (file == NULL) return;
  DWORD written = 0;
  WriteFile(file, bytes, (DWORD)length + 1, &written, NULL);
  CloseHandleAndReset(&file);
}

}  // namespace

BOOL StartRunLog(const wchar_t* path, const wchar_t* program) {
  LogPath[0] = L'\0';
  AskedPath[0] = L'\0';
  Refusal = NULL;
  RefusalShown = FALSE;
  // A log is a file: a full path that does not end in a backslash.
  if (path == NULL || CheckPathShape(path) != kPathAccepted || path[TextLength(path) - 1] == L'\\') return FALSE;
  if (CopyInto(LogProgram, program) != kBoundedOk || CopyInto(LogPath, path) != kBoundedOk) {
    LogPath[0] = L'\0';
    return FALSE;
  }
  CopyInto(AskedPath, path);
  HANDLE file = OpenLog();
  CloseHandleAndReset(&file);
  return LogPath[0] != L'\0';
}

const wchar_t* RunLogRefusal(const wchar_t** path) {
  if (Refusal == NULL || RefusalShown) return NULL;
  RefusalShown = TRUE;
  *path = AskedPath;
  return Refusal;
}

const wchar_t* RunLogPath() { return LogPath[0] != L'\0' ? LogPath : NULL; }

void LogStep2(const wchar_t* step, const wchar_t* detail, const wchar_t* more, DWORD code) {
  if (LogPath[0] == L'\0') return;
  DWORD kept = GetLastError();
  wchar_t line[kLineCapacity] = {0};
  FormatLine(line, kLineCapacity, step, detail, more, code);
  // One line each: line ends inside a message become blanks.
  for (wchar_t* c = line; *c != L'\0'; ++c) {
    if (*c == L'\r' || *c == L'\n') *c = L' ';
  }
  if (line[0] != L'\0') WriteLine(line);
  SetLastError(kept);
}

void LogStep(const wchar_t* step, const wchar_t* detail, DWORD code) { LogStep2(step, detail, NULL, code); }
