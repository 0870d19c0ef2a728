// Ordering texts the way the file system compares names: upper-cased with
// the invariant locale, then compared code unit by code unit, and a sort
// that needs neither recursion nor memory of its own.
#pragma once
#include <windows.h>

// The |length| characters at |text| upper-cased into |out| (room for as
// many). FALSE when the system refuses.
BOOL UpperCaseInvariant(const wchar_t* text, size_t length, wchar_t* out);

// The order of two counted texts, code unit by code unit, a shorter one
// first when it begins the other: below 0, 0 or above 0.
int CompareCounted(const wchar_t* a, size_t a_length, const wchar_t* b, size_t b_length);

// Heap sort of |count| items by |less|, in place.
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
