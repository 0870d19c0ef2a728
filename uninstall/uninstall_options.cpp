/*
 * Parses the uninstaller's arguments into options, and converts the folder and the three handles
 * to and from the hexadecimal text that carries them to the copy. Each encoder writes digits of
 * fixed width from one shared alphabet, and its decoder accepts just that form, so the two sides
 * of a pair must change together. The parser clears the options first and then calls the decoders,
 * whose failure leaves the folder empty or the handles NULL.
 */
#include "uninstall_options.h"

namespace {
const wchar_t kLogOption[] = L"--log=";
const wchar_t kHex[] = L"0123456789ABCDEF";

// Takes capitals only, as kHex writes them: 'A' gives 10, while 'a' gives -1, which both decoders
// treat as malformed.
int UpperHexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}
}  // namespace

BOOL EncodeFolder(const wchar_t* folder, wchar_t* out, size_t capacity) {
  size_t length = TextLength(folder);
  // Checked before anything is written: "C:" needs 4 * 2 + 1 = 9 characters, terminator included.
  if (capacity == 0 || 4 * length + 1 > capacity) return FALSE;
  for (size_t i = 0; i < length; ++i) {
    unsigned value = (unsigned short)folder[i];
    // Filled from the last digit back, since the low four bits come off first: 'C' (0x43) becomes
    // "0043".
    for (int digit = 3; digit >= 0; --digit, value >>= 4) out[4 * i + digit] = kHex[value & 15];
  }
  out[4 * length] = L'\0';
  return TRUE;
}

namespace {
const size_t kHandleDigits = 16;

// Reads |digits| hexadecimal digits of |hex| into |*value|; FALSE on any
// other character.
BOOL ReadHex(const wchar_t* hex, size_t digits, unsigned long long* value) {
  *value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int nibble = UpperHexValue(hex[i]);
    if (nibble < 0) return FALSE;
    *value = (*value << 4) | (unsigned)nibble;
  }
  return TRUE;
}

// The three handle values of "--first-stage=", whole or none.
void DecodeFirstStage(const wchar_t* hex, FirstStageHandles* out) {
  // Cleared first, so that either early return below leaves all three handles NULL.
  ZeroMemory(out, sizeof(*out));
  if (TextLength(hex) != 3 * kHandleDigits) return;
  unsigned long long values[3];
  // Decoded into a local array, so a bad digit in the third value cannot leave the first two set.
  for (size_t i = 0; i < 3; ++i) {
    if (!ReadHex(hex + i * kHandleDigits, kHandleDigits, &values[i])) return;
  }
  out->done = (HANDLE)(ULONG_PTR)values[0];
  out->outcome = (HANDLE)(ULONG_PTR)values[1];
  out->process = (HANDLE)(ULONG_PTR)values[2];
}
}  // namespace

BOOL EncodeFirstStage(const FirstStageHandles& handles, wchar_t* out, size_t capacity) {
  if (capacity < 3 * kHandleDigits + 1) return FALSE;
  const HANDLE values[3] = {handles.done, handles.outcome, handles.process};
  for (size_t i = 0; i < 3; ++i) {
    unsigned long long value = (ULONG_PTR)values[i];
    for (size_t digit = kHandleDigits; digit-- > 0; value >>= 4) out[i * kHandleDigits + digit] = kHex[value & 15];
  }
  out[3 * kHandleDigits] = L'\0';
  return TRUE;
}

BOOL DecodeFolder(const wchar_t* hex, PathBuffer out) {
  out[0] = L'\0';
  size_t length = TextLength(hex);
  // Whole groups of four only, and one element of |out| stays free for the terminator.
  if (length == 0 || length % 4 != 0 || length / 4 > kPathCapacity - 1) return FALSE;
  for (size_t i = 0; i < length / 4; ++i) {
    unsigned value = 0;
    for (int digit = 0; digit < 4; ++digit) {
      int nibble = UpperHexValue(hex[4 * i + digit]);
      if (nibble < 0) {
        out[0] = L'\0';
        return FALSE;
      }
      value = (value << 4) | (unsigned)nibble;
    }
    // A terminator inside would cut the folder short.
    if (value == 0) {
      out[0] = L'\0';
      return FALSE;
    }
    out[i] = (wchar_t)value;
  }
  out[length / 4] = L'\0';
  return TRUE;
}

void ParseUninstallCommandLine(int argc, wchar_t** argv, UninstallOptions* out) {
  ZeroMemory(out, sizeof(*out));
  BOOL folder_seen = FALSE;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* argument = argv[i];
    // The argument that gives --log= its value is only that value: a log
    // named "C:\x--delete-user-data.log" deletes nothing.
    if (out->log == NULL && StartsWith(argument, kLogOption) && TextLength(argument) > TextLength(kLogOption)) {
      out->log = argument + TextLength(kLogOption);
      continue;
    }
    if (!folder_seen && StartsWith(argument, kFolderOption)) {
      // Set before decoding, so a malformed first value uses up the option and a later one is not
      // tried.
      folder_seen = TRUE;
      DecodeFolder(argument + TextLength(kFolderOption), out->folder);
      continue;
    }
    if (out->first_stage.process == NULL && StartsWith(argument, kFirstStageOption)) {
      DecodeFirstStage(argument + TextLength(kFirstStageOption), &out->first_stage);
      continue;
    }
    // Substring tests, each independent of the others: "--payload--silent" sets both.
    if (FindText(argument, L"--payload") != NULL) out->payload = 1;
    if (FindText(argument, L"--silent") != NULL) out->silent = 1;
    if (FindText(argument, L"--delete-user-data") != NULL) out->delete_user_data = 1;
    if (FindText(argument, L"--standard-exit-codes") != NULL) out->standard_exit_codes = 1;
  }
}
