#include "promo_banner.h"

#include <wincrypt.h>

#include "bounded_string.h"
#include "handles.h"
#include "message_box.h"
#include "product_names.h"
#include "shell_ops.h"
#include "system_library.h"

// The subscription page: at most 37 characters, so every line fits its slot
// (the compiler rejects a line that would not).
#define KESTRELON_SUBSCRIPTION_PAGE L"https://kestrelon.example/premium"

const wchar_t PromoLines[4][kPromoLineCapacity] = {
    L"Subscribe to Kestrelon today at " KESTRELON_SUBSCRIPTION_PAGE L" and enjoy exclusive components!",
    L"Now that you've installed Kestrelon, go to " KESTRELON_SUBSCRIPTION_PAGE L" and subscribe!",
    L"Head down to " KESTRELON_SUBSCRIPTION_PAGE L" and learn about the Kestrelon UACH Override Tool",
    L"Save Windows XP, save Windows 7, by subscribing at " KESTRELON_SUBSCRIPTION_PAGE,
};

int BannerSuppressed = 0;

namespace {

HCRYPTPROV BannerRandom = 0;
HWND BannerLabel = NULL;

const char kLearnMoreTitle[] = "Kestrelon Premium";
const char kLearnMoreText[] =
    "To help ensure that Kestrelon continues to maintain and add features, while staying up-to-date and "
    "supporting Windows XP and above, you can optionally subscribe to the Kestrelon Subscription Package. "
    "Subscribe monthly for 5 USD (in the United States, prices vary by region), or subscribe for 6 months or one "
    "year at a discount!\n\nWith the Kestrelon Subscription Package, you can also receive:\n-exclusive tools "
    "including the Kestrelon User Agent Client Hint Tool\n";
const WORD kRussian = 0x19;

// TRUE when kestrelon_uao.exe in the payload folder can be opened for reading.
BOOL OptOutFilePresent() {
  PathBuffer directory, payload, probe;
  ZeroMemory(directory, sizeof(directory));
  DWORD length = GetCurrentDirectoryW(kPathCapacity, directory);
  if (length == 0 || length >= kPathCapacity) return FALSE;
  if (!JoinPath(payload, kPathCapacity, directory, kPayloadFolder) ||
      !JoinPath(probe, kPathCapacity, payload, kOptOutFile)) {
    return FALSE;
  }
  HANDLE file = CreateFileW(probe, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandleAndReset(&file);
  return TRUE;
}

BYTE DrawByte() {
  BYTE random = 0;
  CryptGenRandom(BannerRandom, 1, &random);
  return random;
}

void GiveFont(HWND control, HFONT font) { SendMessageW(control, WM_SETFONT, (WPARAM)font, TRUE); }

}  // namespace

void ShowPromoBanner(HWND parent, HFONT font) {
  if (OptOutFilePresent() || (GetSystemDefaultLCID() & 0x3FF) == kRussian) {
    BannerSuppressed = 1;
    return;
  }
  PreloadSystemLibraries(kLibrariesForRandom);
  CryptAcquireContextA(&BannerRandom, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
  BannerLabel = CreateWindowExW(0, L"STATIC", PromoLines[PromoIndex(DrawByte())], WS_CHILD | WS_VISIBLE, 20, 375,
                                270, 40, parent, NULL, NULL, NULL);
  GiveFont(BannerLabel, font);
  HWND learn_more = CreateWindowExW(0, L"BUTTON", L"Learn More", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 220, 420,
                                    100, 25, parent, (HMENU)(INT_PTR)kLearnMoreId, NULL, NULL);
  GiveFont(learn_more, font);
}

void RepickPromoLine() {
  if (BannerSuppressed || BannerLabel == NULL) return;
  SetWindowTextW(BannerLabel, PromoLines[PromoIndex(DrawByte())]);
}

void ShowLearnMore(HWND owner) { ShowMessageA(owner, kLearnMoreText, kLearnMoreTitle, MB_OK); }
