#include "run_log.h"

#include "bounded_string.h"
#include "handles.h"
#include "path_guard.h"

namespace {

const size_t kLineCapacity = 1024;
const size_t kProgramCapacity = 32;
PathBuffer LogPath = {0};
wchar_t LogProgram[kProgramCapacity] = {0};

// |value| with |digits| digits (leading zeros) appended to |out|.
void AppendNumber(wchar_t* out, size_t capacity, DWORD value, int digits) {
  wchar_t text[8];
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  }
  text[digits] = L'\0';
  AppendBounded(out, capacity, text);
}

void AppendStamp(wchar_t* line, size_t capacity) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  AppendNumber(line, capacity, now.wYear, 4);
  AppendBounded(line, capacity, L"-");
  AppendNumber(line, capacity, now.wMonth, 2);
  AppendBounded(line, capacity, L"-");
  AppendNumber(line, capacity, now.wDay, 2);
  AppendBounded(line, capacity, L" ");
  AppendNumber(line, capacity, now.wHour, 2);
  AppendBounded(line, capacity, L":");
  AppendNumber(line, capacity, now.wMinute, 2);
  AppendBounded(line, capacity, L":");
  AppendNumber(line, capacity, now.wSecond, 2);
  AppendBounded(line, capacity, L".");
  AppendNumber(line, capacity, now.wMilliseconds, 3);
}

void AppendDecimal(wchar_t* line, size_t capacity, DWORD value) {
  wchar_t digits[12];
  FormatUnsigned(digits, 12, value);
  AppendBounded(line, capacity, digits);
}

// Appends |line| and a line end to the log as UTF-8.
void WriteLine(const wchar_t* line) {
  char bytes[3 * kLineCapacity + 2];
  int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, 3 * kLineCapacity, NULL, NULL);
  if (length <= 0) return;
  bytes[length - 1] = '\r';
  bytes[length] = '\n';
  HANDLE file = CreateFileW(LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, (DWORD)length + 1, &written, NULL);
  CloseHandleAndReset(&file);
}

}  // namespace

BOOL StartRunLog(const wchar_t* path, const wchar_t* program) {
  LogPath[0] = L'\0';
  if (path == NULL || CheckPathShape(path) != kPathAccepted) return FALSE;
  if (CopyInto(LogProgram, program) != kBoundedOk || CopyInto(LogPath, path) != kBoundedOk) {
    LogPath[0] = L'\0';
    return FALSE;
  }
  return TRUE;
}

const wchar_t* RunLogPath() { return LogPath[0] != L'\0' ? LogPath : NULL; }

void LogStep2(const wchar_t* step, const wchar_t* detail, const wchar_t* more, DWORD code) {
  if (LogPath[0] == L'\0') return;
  DWORD kept = GetLastError();
  wchar_t line[kLineCapacity] = {0};
  AppendStamp(line, kLineCapacity);
  AppendBounded(line, kLineCapacity, L" ");
  AppendBounded(line, kLineCapacity, LogProgram);
  AppendBounded(line, kLineCapacity, L" ");
  AppendDecimal(line, kLineCapacity, GetCurrentProcessId());
  AppendBounded(line, kLineCapacity, L" | ");
  AppendBounded(line, kLineCapacity, step);
  AppendBounded(line, kLineCapacity, L" | ");
  if (detail != NULL) AppendBounded(line, kLineCapacity, detail);
  if (more != NULL) {
    AppendBounded(line, kLineCapacity, L" -> ");
    AppendBounded(line, kLineCapacity, more);
  }
  AppendBounded(line, kLineCapacity, L" | code ");
  AppendDecimal(line, kLineCapacity, code);
  // One line each: line ends inside a message become blanks. A line too long
  // for the buffer is cut; the log still gets it.
  for (wchar_t* c = line; *c != L'\0'; ++c) {
    if (*c == L'\r' || *c == L'\n') *c = L' ';
  }
  WriteLine(line);
  SetLastError(kept);
}

void LogStep(const wchar_t* step, const wchar_t* detail, DWORD code) { LogStep2(step, detail, NULL, code); }
