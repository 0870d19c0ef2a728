#include "emoji_font.h"

#include <windows.h>

#include "bounded_string.h"
#include "handles.h"
#include "registry_view.h"
#include "run_log.h"

namespace {
const wchar_t kFontFile[] = L"NotoEmoji.ttf";
const wchar_t kFontsFolder[] = L"\\Fonts\\";
const wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t kFontValue[] = L"Segoe UI Emoji   (TrueType)";  // three blanks, as Windows names it
const wchar_t kFileStep[] = L"emoji font file";
const wchar_t kFontRecordStep[] = L"emoji font record";

// The file's place in the Windows fonts folder; FALSE when it would be cut.
BOOL FontPlace(PathBuffer out) {
  ZeroMemory(out, sizeof(PathBuffer));
  UINT length = GetWindowsDirectoryW(out, kPathCapacity);
  const wchar_t* const rest[] = {kFontsFolder, kFontFile};
  return length != 0 && length < kPathCapacity && AppendAll(out, kPathCapacity, rest, CountOf(rest)) == kBoundedOk;
}

DWORD PlaceFontFile() {
  PathBuffer place;
  if (!FontPlace(place)) return ERROR_FILENAME_EXCED_RANGE;  // a cut path would move the font elsewhere
  DWORD moved = MoveFileExW(kFontFile, place, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? ERROR_SUCCESS
                                                                                                  : GetLastError();
  LogStep2("emoji font moved", kFontFile, place, moved);
  int added = AddFontResourceW(place);
  LogStep("emoji font added to the font table (fonts added)", place, (DWORD)added);
  // The file may be in its place from an earlier installation: that is no failure.
  if (GetFileAttributesW(place) != INVALID_FILE_ATTRIBUTES) return ERROR_SUCCESS;
  return moved != ERROR_SUCCESS ? moved : ERROR_FILE_NOT_FOUND;
}

DWORD RegisterFont() {
  HKEY fonts = NULL;
  LONG status = OpenRegistryKey(HKEY_LOCAL_MACHINE, kFontsKey, KEY_SET_VALUE, &fonts);
  if (status != ERROR_SUCCESS) return (DWORD)status;
  status = RegSetValueExW(fonts, kFontValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFontFile), sizeof(kFontFile));
  CloseKeyAndReset(&fonts);
  return (DWORD)status;
}
}  // namespace

void InstallEmojiFont(StepReport* report) {
  NoteStep(report, kFileStep, NULL, kFontFile, PlaceFontFile());
  NoteStep(report, kFontRecordStep, HKEY_LOCAL_MACHINE, kFontsKey, RegisterFont());
}
