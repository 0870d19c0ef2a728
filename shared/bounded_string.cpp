#include "bounded_string.h"

HRESULT CopyBounded(wchar_t* destination, size_t capacity, const wchar_t* source) {
  if (capacity == 0) return kBoundedInvalid;
  size_t i = 0;
  for (; i < capacity; ++i) {
    destination[i] = source[i];
    if (source[i] == L'\0') return kBoundedOk;
  }
  destination[capacity - 1] = L'\0';
  return kBoundedTruncated;
}

HRESULT AppendBounded(wchar_t* destination, size_t capacity, const wchar_t* source) {
  if (capacity == 0) return kBoundedInvalid;
  size_t length = BoundedLength(destination, capacity);
  if (length == capacity) return kBoundedInvalid;
  return CopyBounded(destination + length, capacity - length, source);
}

size_t BoundedLength(const wchar_t* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != L'\0') ++length;
  return length;
}

HRESULT FormatUnsigned(wchar_t* destination, size_t capacity, DWORD value) {
  wchar_t digits[11];  // 4294967295 and the terminator
  size_t at = 10;
  digits[at] = L'\0';
  do {
    digits[--at] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return CopyBounded(destination, capacity, digits + at);
}
