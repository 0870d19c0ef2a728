// Bounded copies and appends of wide strings into fixed buffers.
#pragma once
#include <windows.h>
#include <stddef.h>

// One path: 260 wide characters, terminator included.
const size_t kPathCapacity = MAX_PATH;
typedef wchar_t PathBuffer[kPathCapacity];

// Both results, spelled out so callers can compare.
const HRESULT kBoundedOk = S_OK;
const HRESULT kBoundedTruncated = (HRESULT)0x8007007AL;   // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
const HRESULT kBoundedInvalid = (HRESULT)0x80070057L;     // E_INVALIDARG

// Copies |source| into |destination|, which holds |capacity| wide characters
// (terminator included). Text that does not fit is cut to capacity - 1
// characters, terminated, and kBoundedTruncated is returned. A capacity of 0
// returns kBoundedInvalid and leaves the destination untouched.
[[nodiscard]] HRESULT CopyBounded(wchar_t* destination, size_t capacity, const wchar_t* source);

// Appends |source| behind the text already in |destination| (capacity as above).
// A destination with no terminator within its capacity, or a capacity of 0,
// returns kBoundedInvalid and is left untouched; otherwise the result of the
// bounded copy into the remaining room.
[[nodiscard]] HRESULT AppendBounded(wchar_t* destination, size_t capacity, const wchar_t* source);

// AppendBounded of the plain ASCII |source| (a long fixed message kept
// narrow, at half the size in the program), each byte widened.
[[nodiscard]] HRESULT AppendAscii(wchar_t* destination, size_t capacity, const char* source);

// Array forms: the capacity is the array's own, so a caller cannot pass a wrong one.
template <size_t N>
[[nodiscard]] inline HRESULT CopyInto(wchar_t (&destination)[N], const wchar_t* source) {
  return CopyBounded(destination, N, source);
}
template <size_t N>
[[nodiscard]] inline HRESULT AppendInto(wchar_t (&destination)[N], const wchar_t* source) {
  return AppendBounded(destination, N, source);
}

// Number of entries of an array.
template <typename T, size_t N>
constexpr size_t CountOf(T (&)[N]) { return N; }

// Length of |text| in characters, looking at no more than |limit| of them.
size_t BoundedLength(const wchar_t* text, size_t limit);

// Writes |value| as unsigned decimal digits (no sign, no leading zeros) into
// |destination| of |capacity| characters; same results as CopyBounded.
[[nodiscard]] HRESULT FormatUnsigned(wchar_t* destination, size_t capacity, DWORD value);

// Plain text helpers, so that the programs need nothing of the C runtime.
// All take zero-terminated text.
// The first place where |part| stands in |text| (case-sensitive), or NULL.
const wchar_t* FindText(const wchar_t* text, const wchar_t* part);
// TRUE when |text| begins with |prefix| (case-sensitive).
BOOL StartsWith(const wchar_t* text, const wchar_t* prefix);
// TRUE when both texts are the same (case-sensitive).
BOOL SameText(const wchar_t* a, const wchar_t* b);
// The last |c| in |text|, or NULL.
wchar_t* FindLast(wchar_t* text, wchar_t c);
// Length of |text| in characters.
inline size_t TextLength(const wchar_t* text) { return BoundedLength(text, (size_t)-1); }

// |folder| + "\" + |name| into |out| of |capacity| characters. FALSE when the
// whole text does not fit (|out| is then empty): a path is never cut.
[[nodiscard]] BOOL JoinPath(wchar_t* out, size_t capacity, const wchar_t* folder, const wchar_t* name);

// Appends each of |parts| in turn, bounded as AppendBounded; stops at the
// first that does not fit and returns its result.
[[nodiscard]] HRESULT AppendAll(wchar_t* destination, size_t capacity, const wchar_t* const* parts, size_t count);

// Capacity of a message box's text, and of the texts built for the log.
const size_t kMessageCapacity = 1024;

// Builds a text to be shown or logged from |parts| into |out| of |capacity|
// characters. A text that does not fit is shown cut: its end is replaced by
// kCutMark, so that the reader sees that something is missing. Returns
// whether the whole text fitted.
BOOL ComposeText(wchar_t* out, size_t capacity, const wchar_t* const* parts, size_t count);
template <size_t N, size_t M>
inline BOOL ComposeInto(wchar_t (&out)[N], const wchar_t* const (&parts)[M]) {
  return ComposeText(out, N, parts, M);
}
// What ends a text that was cut.
inline constexpr wchar_t kCutMark[] = L" [cut]";
// Replaces the end of |out| (of |capacity| characters, full) with kCutMark.
void MarkCut(wchar_t* out, size_t capacity);
