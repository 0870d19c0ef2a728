// The promotional line at the bottom of the setup window, with its
// "Learn More" button.
#pragma once
#include <windows.h>

// Command id of the "Learn More" button.
const int kLearnMoreId = 1012;

// The four lines, each in a fixed slot of 102 characters.
const size_t kPromoLineCapacity = 102;
extern const wchar_t PromoLines[4][kPromoLineCapacity];

// Set when the banner is not shown: the payload folder holds
// kestrelon_uao.exe, or the system's default locale is Russian.
extern int BannerSuppressed;

// During window creation: decides BannerSuppressed and, when shown, acquires
// the random source and creates the line and the button under |parent|.
void ShowPromoBanner(HWND parent, HFONT font);

// At the start of every command: draws a new line (it may equal the old one).
void RepickPromoLine();

// The "Learn More" message, owned by |owner|.
void ShowLearnMore(HWND owner);

// The line index for one random byte: its low two bits.
inline int PromoIndex(BYTE random) { return random & 3; }
