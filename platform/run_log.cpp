#include "run_log.h"

#include "bounded_string.h"
#include "handles.h"
#include "nt_file.h"
#include "path_open.h"
#include "path_shape.h"

namespace {

const size_t kLineCapacity = 1024;
const size_t kStepCapacity = 128;
const size_t kProgramCapacity = 32;
// The path that --log= asked for (allocated once: most runs keep no log),
// whether lines go there, and why it was refused (NULL: it was not).
wchar_t* LogPath = NULL;
BOOL Logging = FALSE;
const wchar_t* Refusal = NULL;
BOOL RefusalShown = FALSE;
wchar_t LogProgram[kProgramCapacity] = {0};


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
void FormatLine(wchar_t (&line)[kLineCapacity], const wchar_t* step, const wchar_t* detail, const wchar_t* more,
                DWORD code) {
  const size_t capacity = kLineCapacity;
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
const wchar_t kRefusedLinkAbove[] = L"a folder above it is a link";
const wchar_t kRefusedNames[] = L"it has more than one name (a hard link)";
const wchar_t kRefusedKind[] = L"it is not a plain file on a disk";

// The checks on the open log: a plain disk file with one name, reached
// where its path says (a link that a folder's other users planted would send
// the lines, or a new file, anywhere the user may write).
const wchar_t* RefusalOf(HANDLE file, HANDLE folder, const wchar_t* name) {
  if (GetFileType(file) != FILE_TYPE_DISK) return kRefusedKind;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return kRefusedKind;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kRefusedLink;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kRefusedKind;
  if (information.nNumberOfLinks != 1) return kRefusedNames;
  // A Unix link under Wine opens as what it leads to, with no reparse point.
  if (!OpenedChildIsNamed(folder, file, name, TextLength(name))) return kRefusedLink;
  return NULL;
}

// Opens the log for appending, never through a link: its folder opened as
// itself from the volume's root, then an existing file in it, or a new one
// where nothing stands. NULL when it cannot or may not be written; a refusal
// stops the log.
HANDLE OpenLog() {
  PathBuffer parent;
  const wchar_t* name = NULL;
  OwnedHandle folder, file;
  const wchar_t* refusal = NULL;
  if (!SplitFolderPath(LogPath, parent, &name)) return NULL;
  DWORD status = OpenFolderChecked(parent, FILE_ADD_FILE, folder.out());
  if (status == kLinkRootError) refusal = kRefusedLinkAbove;
  RelativeName at = {folder.get(), name, TextLength(name)};
  if (status == ERROR_SUCCESS) {
    status = CreateFileRelative(at, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                kCreateOrOpen, file.out());
    // A folder of that name, or what cannot be written: a plain file it is not.
    OwnedHandle there;
    if ((status == ERROR_ACCESS_DENIED || status == ERROR_DIRECTORY) &&
        OpenRelative(at, FILE_READ_ATTRIBUTES, kShareAll, kOpenFolder, there.out()) == ERROR_SUCCESS) {
      refusal = kRefusedKind;
    }
  }
  if (status == ERROR_SUCCESS) refusal = RefusalOf(file.get(), folder.get(), name);
  if (refusal != NULL) {
    Refusal = refusal;
    Logging = FALSE;
    return NULL;
  }
  return file.release();
}

// Appends |line| and a line end to the log as UTF-8.
void WriteLine(const wchar_t* line) {
  char bytes[3 * kLineCapacity + 2];
  int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, 3 * kLineCapacity, NULL, NULL);
  if (length <= 0) return;
  bytes[length - 1] = '\r';
  bytes[length] = '\n';
  OwnedHandle file(OpenLog());
  if (file.get() == NULL) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes, (DWORD)length + 1, &written, NULL);
}

}  // namespace

BOOL StartRunLog(const wchar_t* path, const wchar_t* program) {
  Logging = FALSE;
  Refusal = NULL;
  RefusalShown = FALSE;
  // A log is a file: a full path that does not end in a backslash.
  if (path == NULL || CheckPathShape(path) != kPathAccepted || path[TextLength(path) - 1] == L'\\') return FALSE;
  if (LogPath == NULL) LogPath = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, kPathCapacity * sizeof(wchar_t)));
  Logging = LogPath != NULL && CopyInto(LogProgram, program) == kBoundedOk &&
            CopyBounded(LogPath, kPathCapacity, path) == kBoundedOk;
  if (!Logging) return FALSE;
  OwnedHandle file(OpenLog());
  return Logging;
}

const wchar_t* RunLogRefusal(const wchar_t** path) {
  if (Refusal == NULL || RefusalShown) return NULL;
  RefusalShown = TRUE;
  *path = LogPath;
  return Refusal;
}

const wchar_t* RunLogPath() { return Logging ? LogPath : NULL; }

void LogStep2(const char* step, const wchar_t* detail, const wchar_t* more, DWORD code) {
  if (!Logging) return;
  DWORD kept = GetLastError();
  // Step names are plain ASCII, kept narrow in the programs.
  wchar_t wide_step[kStepCapacity] = {0};
  for (size_t i = 0; i + 1 < kStepCapacity && step[i] != '\0'; ++i) wide_step[i] = (wchar_t)(unsigned char)step[i];
  wchar_t line[kLineCapacity] = {0};
  FormatLine(line, wide_step, detail, more, code);
  // One line each: line ends inside a message become blanks.
  for (wchar_t* c = line; *c != L'\0'; ++c) {
    if (*c == L'\r' || *c == L'\n') *c = L' ';
  }
  if (line[0] != L'\0') WriteLine(line);
  SetLastError(kept);
}

void LogStep(const char* step, const wchar_t* detail, DWORD code) { LogStep2(step, detail, NULL, code); }
