/*
 * Upper-cases text independently of the user's locale and orders counted texts by their raw code
 * units.
 */
#include "text_order.h"

BOOL UpperCaseInvariant(const wchar_t* text, size_t length, wchar_t* out) {
  if (length == 0) return TRUE;
  return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, (int)length, out, (int)length) == (int)length;
}

int CompareCounted(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  size_t shorter = a_length < b_length ? a_length : b_length;
  for (size_t i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  // Equal up to the shorter length: "ab" against "abc" gives -1.
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}
