#include "emoji_font.h"

#include <windows.h>

#include "bounded_string.h"
#include "handles.h"

namespace {
const wchar_t kFontFile[] = L"NotoEmoji.ttf";
const wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t kFontValue[] = L"Segoe UI Emoji   (TrueType)";  // three blanks, as Windows names it
}  // namespace

void InstallEmojiFont() {
  PathBuffer font_place;
  ZeroMemory(font_place, sizeof(font_place));
  UINT length = GetWindowsDirectoryW(font_place, kPathCapacity);
  // A cut path would move the font somewhere else; skip the file steps then.
  if (length != 0 && length < kPathCapacity &&
      AppendInto(font_place, L"\\Fonts\\NotoEmoji.ttf") == kBoundedOk) {
    MoveFileExW(kFontFile, font_place, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    AddFontResourceW(font_place);
  }
  HKEY fonts = NULL;
  if (RegOpenKeyW(HKEY_LOCAL_MACHINE, kFontsKey, &fonts) == ERROR_SUCCESS) {
    RegSetValueExW(fonts, kFontValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFontFile), sizeof(kFontFile));
    CloseKeyAndReset(&fonts);
  }
}
