// Ordering texts the way the file system compares names: upper-cased with
// the invariant locale, then compared code unit by code unit, and a sort
// that needs neither recursion nor memory of its own.
#pragma once
#include <windows.h>

// The |length| characters at |text| upper-cased into |out| (room for as
// many). FALSE when the system refuses.
inline BOOL UpperCaseInvariant(const wchar_t* text, size_t length, wchar_t* out) {
  if (length == 0) return TRUE;
  return LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, (int)length, out, (int)length) == (int)length;
}

// The order of two counted texts, code unit by code unit, a shorter one
// first when it begins the other: below 0, 0 or above 0.
inline int CompareCounted(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length) {
  size_t shorter = a_length < b_length ? a_length : b_length;
  for (size_t i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return a_length == b_length ? 0 : (a_length < b_length ? -1 : 1);
}

// Heap sort of |count| items by |less| (a function object, so that the
// comparison is compiled into the sort), in place.
template <typename T, typename Less>
void HeapSort(T* items, DWORD count, Less less) {
  struct Heap {
    static void SiftDown(T* items, DWORD root, DWORD end, Less less) {
      while (2 * root + 1 < end) {
        DWORD child = 2 * root + 1;
        if (child + 1 < end && less(items[child], items[child + 1])) ++child;
        if (!less(items[root], items[child])) return;
        T swap = items[root];
        items[root] = items[child];
        items[child] = swap;
        root = child;
      }
    }
  };
  if (count < 2) return;
  for (DWORD start = count / 2; start-- > 0;) Heap::SiftDown(items, start, count, less);
  for (DWORD end = count - 1; end > 0; --end) {
    T swap = items[0];
    items[0] = items[end];
    items[end] = swap;
    Heap::SiftDown(items, 0, end, less);
  }
}
