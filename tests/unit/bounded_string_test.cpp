/*
 * Checks the bounded wide-string helpers at their edges: copying, appending, the array forms and
 * decimal formatting. A capacity counts the terminator, so n leaves room for n - 1 characters.
 * Text that is too long is cut, terminated and reported with 0x8007007A. A capacity of zero, or a
 * destination with no terminator inside its capacity, gives 0x80070057 and leaves the destination
 * as it was.
 */
#include "bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CopyCase {
  const wchar_t* source;
  size_t capacity;
  const wchar_t* expected;
  HRESULT result;
};

class CopyBoundedTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyBoundedTest, CopiesOrCutsWithTheGivenResult) {
  const CopyCase& c = GetParam();
  wchar_t buffer[16];
  // The filler reveals a write past the end, because index capacity must still hold '#'. That
  // index is read as well, so a case may use a capacity of at most 15.
  for (wchar_t& ch : buffer) ch = L'#';
  EXPECT_EQ(CopyBounded(buffer, c.capacity, c.source), c.result);
  EXPECT_EQ(std::wstring(buffer), c.expected);
  // Nothing is written past the capacity.
  EXPECT_EQ(buffer[c.capacity], L'#');
}

// "abcdef" needs 7: at 6, five characters and the terminator remain. Capacity 1 holds the
// terminator alone, so "a" is cut to nothing while the empty string succeeds.
INSTANTIATE_TEST_SUITE_P(Table, CopyBoundedTest,
                         ::testing::Values(CopyCase{L"abcdef", 4, L"abc", (HRESULT)0x8007007A},
                                           CopyCase{L"abcdef", 7, L"abcdef", S_OK},
                                           CopyCase{L"abcdef", 6, L"abcde", (HRESULT)0x8007007A},
                                           CopyCase{L"", 1, L"", S_OK},
                                           CopyCase{L"a", 1, L"", (HRESULT)0x8007007A},
                                           CopyCase{L"abc", 15, L"abc", S_OK}));

TEST(CopyBounded, CapacityZeroLeavesTheDestinationUntouched) {
  wchar_t buffer[4] = {L'x', L'y', L'\0', L'z'};
  EXPECT_EQ(CopyBounded(buffer, 0, L"abc"), (HRESULT)0x80070057);
  // The explicit length compares beyond the embedded null, so the last character is checked too.
  EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"xy\0z", 4));
}

TEST(AppendBounded, CutsTheAppendedTextAtCapacity) {
  wchar_t buffer[8] = L"abc";
  EXPECT_EQ(AppendBounded(buffer, 6, L"xyz"), (HRESULT)0x8007007A);
  EXPECT_EQ(std::wstring(buffer), L"abcxy");
}

TEST(AppendBounded, AppendsWholeWhenItFits) {
  wchar_t buffer[8] = L"abc";
  EXPECT_EQ(AppendBounded(buffer, 7, L"xyz"), S_OK);
  EXPECT_EQ(std::wstring(buffer), L"abcxyz");
}

TEST(AppendBounded, FullDestinationIsCutToNothingMore) {
  // "abc" in capacity 4: no room left but the terminator.
  wchar_t buffer[4] = L"abc";
  EXPECT_EQ(AppendBounded(buffer, 4, L"x"), (HRESULT)0x8007007A);
  EXPECT_EQ(std::wstring(buffer), L"abc");
}

TEST(AppendBounded, UnterminatedDestinationIsLeftUntouched) {
  // The terminator at index 4 lies outside the capacity of 4, so the append finds no end to start
  // from. It is there for the std::wstring below.
  wchar_t buffer[5] = {L'a', L'b', L'c', L'd', L'\0'};
  EXPECT_EQ(AppendBounded(buffer, 4, L"xyz"), (HRESULT)0x80070057);
  EXPECT_EQ(std::wstring(buffer), L"abcd");
}

TEST(AppendBounded, CapacityZeroIsInvalid) {
  wchar_t buffer[4] = L"ab";
  EXPECT_EQ(AppendBounded(buffer, 0, L"x"), (HRESULT)0x80070057);
  EXPECT_EQ(std::wstring(buffer), L"ab");
}

TEST(ArrayForms, UseTheWholeArray) {
  wchar_t buffer[5];
  EXPECT_EQ(CopyInto(buffer, L"abcdefg"), (HRESULT)0x8007007A);
  EXPECT_EQ(std::wstring(buffer), L"abcd");
  wchar_t other[6] = L"ab";
  EXPECT_EQ(AppendInto(other, L"cde"), S_OK);
  EXPECT_EQ(std::wstring(other), L"abcde");
}

// Values above 0x7FFFFFFF would come out negative if treated as signed.
TEST(FormatUnsigned, WritesPlainDecimal) {
  wchar_t buffer[16];
  const struct { DWORD value; const wchar_t* text; } cases[] = {
      {0, L"0"}, {5, L"5"}, {145, L"145"}, {0x80070005u, L"2147942405"}, {0xFFFFFFFFu, L"4294967295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUnsigned(buffer, 16, c.value), S_OK);
    EXPECT_EQ(std::wstring(buffer), c.text);
  }
}

}  // namespace
