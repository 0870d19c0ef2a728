/*
 * Copies, appends, compares and formats zero-terminated wide text, with each write held to the
 * capacity the caller gives. CopyBounded does the cutting and terminating; AppendBounded finds the
 * end of the present text and passes on the room that is left, and the joining functions build on
 * these two. An append therefore needs a destination that is already terminated: ComposeText and
 * JoinPath see to that themselves, AppendAll leaves it to its caller.
 */
#include "bounded_string.h"

HRESULT CopyBounded(wchar_t* destination, size_t capacity, const wchar_t* source) {
  if (capacity == 0) return kBoundedInvalid;
  size_t i = 0;
  for (; i < capacity; ++i) {
    destination[i] = source[i];
    if (source[i] == L'\0') return kBoundedOk;
  }
  // Reached only when no terminator was copied. "abcd" into a capacity of 3 first writes "abc",
  // then the last place is overwritten and "ab" remains.
  destination[capacity - 1] = L'\0';
  return kBoundedTruncated;
}

HRESULT AppendBounded(wchar_t* destination, size_t capacity, const wchar_t* source) {
  if (capacity == 0) return kBoundedInvalid;
  size_t length = BoundedLength(destination, capacity);
  if (length == capacity) return kBoundedInvalid;
  // The room passed on includes the terminator's place: 4 characters in a capacity of 10 leave 6,
  // so 5 more fit.
  return CopyBounded(destination + length, capacity - length, source);
}

HRESULT AppendAscii(wchar_t* destination, size_t capacity, const char* source) {
  if (capacity == 0) return kBoundedInvalid;
  size_t length = BoundedLength(destination, capacity);
  if (length == capacity) return kBoundedInvalid;
  for (; *source != '\0'; ++source, ++length) {
    // Checked before the write, so that the last place stays free for the terminator.
    if (length + 1 == capacity) {
      destination[length] = L'\0';
      return kBoundedTruncated;
    }
    // Without the step through unsigned char, a byte such as 0xE9 could be sign-extended to
    // 0xFFE9.
    destination[length] = (wchar_t)(unsigned char)*source;
  }
  destination[length] = L'\0';
  return kBoundedOk;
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
  // Digits are filled from the back: 305 puts 5, 0 and 3 at 9, 8 and 7, and the copy starts at 7.
  // The test comes last so that 0 still yields one digit.
  do {
    digits[--at] = (wchar_t)(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return CopyBounded(destination, capacity, digits + at);
}

BOOL StartsWith(const wchar_t* text, const wchar_t* prefix) {
  for (; *prefix != L'\0'; ++prefix, ++text) {
    // A text shorter than the prefix differs at its terminator, so nothing behind it is read.
    if (*text != *prefix) return FALSE;
  }
  return TRUE;
}

const wchar_t* FindText(const wchar_t* text, const wchar_t* part) {
  for (; *text != L'\0'; ++text) {
    if (StartsWith(text, part)) return text;
  }
  return part[0] == L'\0' ? text : NULL;
}

BOOL SameText(const wchar_t* a, const wchar_t* b) {
  for (; *a != L'\0' && *a == *b; ++a, ++b) {
  }
  // The loop ends at the first difference or at the end of |a|; the two are equal here only when
  // both texts ended together.
  return *a == *b;
}

wchar_t* FindLast(wchar_t* text, wchar_t c) {
  wchar_t* last = NULL;
  for (; *text != L'\0'; ++text) {
    if (*text == c) last = text;
  }
  return last;
}

HRESULT AppendAll(wchar_t* destination, size_t capacity, const wchar_t* const* parts, size_t count) {
  HRESULT result = kBoundedOk;
  for (size_t i = 0; i < count && result == kBoundedOk; ++i) result = AppendBounded(destination, capacity, parts[i]);
  return result;
}

BOOL JoinPath(wchar_t* out, size_t capacity, const wchar_t* folder, const wchar_t* name) {
  // A drive's root ("C:\\") ends with its backslash already.
  size_t length = TextLength(folder);
  const wchar_t* separator = length > 0 && folder[length - 1] == L'\\' ? L"" : L"\\";
  if (CopyBounded(out, capacity, folder) == kBoundedOk && AppendBounded(out, capacity, separator) == kBoundedOk &&
      AppendBounded(out, capacity, name) == kBoundedOk) {
    return TRUE;
  }
  // The folder may already stand in |out|, so it is emptied rather than left as a shorter path
  // that could be mistaken for the result.
  if (capacity != 0) out[0] = L'\0';
  return FALSE;
}

BOOL ComposeText(wchar_t* out, size_t capacity, const wchar_t* const* parts, size_t count) {
  if (capacity == 0) return FALSE;
  out[0] = L'\0';
  if (AppendAll(out, capacity, parts, count) == kBoundedOk) return TRUE;
  MarkCut(out, capacity);
  return FALSE;
}

void MarkCut(wchar_t* out, size_t capacity) {
  // The mark replaces the end of what fitted.
  const size_t mark = sizeof(kCutMark) / sizeof(kCutMark[0]);  // with its terminator
  if (capacity >= mark) CopyMemory(out + capacity - mark, kCutMark, sizeof(kCutMark));
}
