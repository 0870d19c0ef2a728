/*
 * Checks the helpers that copy, append, search, join and format text in fixed buffers, where a
 * capacity counts characters including the terminator. Buffers are filled with known characters
 * first, so that a write past the capacity shows. The copy and append cases share one rule: text
 * that does not fit is cut, stays terminated and is reported, while a capacity of zero or a
 * destination without a terminator is refused.
 */
#include "bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CopyCase {
  const wchar_t* source;
  // From 1 to 15: the test reads buffer[capacity] in an array of 16, and with 0 no terminator
  // would be written to end the comparison, so zero has a test of its own.
  size_t capacity;
  const wchar_t* expected;
  HRESULT result;
};

class CopyBoundedTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyBoundedTest, CopiesOrCutsWithTheGivenResult) {
  const CopyCase& c = GetParam();
  wchar_t buffer[16];
  // No terminator is left in the buffer, so the one that ends the text below has to come from
  // CopyBounded.
  for (wchar_t& ch : buffer) ch = L'#';
  EXPECT_EQ(CopyBounded(buffer, c.capacity, c.source), c.result);
  EXPECT_EQ(std::wstring(buffer), c.expected);
  // Nothing is written past the capacity.
  EXPECT_EQ(buffer[c.capacity], L'#');
}

// "abcdef" needs 7 places with its terminator: capacity 7 takes it whole, 6 cuts it to "abcde".
// The empty text still needs 1.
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
  // Both sides are given a length of 4, so the character behind the embedded zero is compared too.
  EXPECT_EQ(std::wstring(buffer, 4), std::wstring(L"xy\0z", 4));
}

struct AppendCase {
  const char* name;
  const wchar_t* start;  // the destination's text, or nullptr for four characters without a terminator
  size_t capacity;
  const wchar_t* source;
  const wchar_t* expected;
  HRESULT result;
};

class AppendBoundedTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendBoundedTest, AppendsCutsOrRefuses) {
  const AppendCase& c = GetParam();
  wchar_t buffer[16];
  for (wchar_t& ch : buffer) ch = L'#';
  if (c.start != nullptr) {
    lstrcpyW(buffer, c.start);
  } else {
    // The zero at index 4 lies just outside the case's capacity of 4: AppendBounded finds no
    // terminator within its bounds, yet the comparison below still has an end.
    buffer[0] = L'a', buffer[1] = L'b', buffer[2] = L'c', buffer[3] = L'd', buffer[4] = L'\0';
  }
  std::wstring before(buffer, 16);
  EXPECT_EQ(AppendBounded(buffer, c.capacity, c.source), c.result);
  EXPECT_EQ(std::wstring(buffer), c.expected);
  // Compares the whole rest of the array with its earlier state; for capacity 0 that is all 16
  // characters.
  EXPECT_EQ(std::wstring(buffer + c.capacity, 16 - c.capacity), before.substr(c.capacity))
      << "written past the capacity";
}

// In "Cut", capacity 6 holds 5 characters and "abc" takes 3, so "xy" is added and "z" is lost. The
// names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AppendBoundedTest,
    ::testing::Values(AppendCase{"Cut", L"abc", 6, L"xyz", L"abcxy", kBoundedTruncated},
                      AppendCase{"Whole", L"abc", 7, L"xyz", L"abcxyz", kBoundedOk},
                      // "abc" in capacity 4: no room left but the terminator.
                      AppendCase{"FullDestination", L"abc", 4, L"x", L"abc", kBoundedTruncated},
                      AppendCase{"Unterminated", nullptr, 4, L"xyz", L"abcd", kBoundedInvalid},
                      AppendCase{"CapacityZero", L"ab", 0, L"x", L"ab", kBoundedInvalid},
                      AppendCase{"EmptySource", L"ab", 3, L"", L"ab", kBoundedOk}),
    [](const auto& info) { return std::string(info.param.name); });

// Capacity 8 leaves 7 characters: "ab" and "cd" take 4, "efgh" is cut to "efg", and "ij" adds
// nothing. In 16 places the 10 characters fit whole.
TEST(AppendAll, StopsAtTheFirstPartThatDoesNotFit) {
  wchar_t buffer[8] = L"";
  const wchar_t* const parts[] = {L"ab", L"cd", L"efgh", L"ij"};
  EXPECT_EQ(AppendAll(buffer, 8, parts, 4), kBoundedTruncated);
  EXPECT_EQ(std::wstring(buffer), L"abcdefg");
  wchar_t whole[16] = L"";
  EXPECT_EQ(AppendAll(whole, 16, parts, 4), kBoundedOk);
  EXPECT_EQ(std::wstring(whole), L"abcdefghij");
}

struct FindCase {
  const wchar_t* text;
  const wchar_t* part;
  int at;  // -1: not found
};

class FindTextTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTextTest, FindsTheFirstPlaceCaseSensitively) {
  const FindCase& c = GetParam();
  const wchar_t* found = FindText(c.text, c.part);
  // The pointer is turned into an offset, so one number can also stand for "not found".
  EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - c.text), c.at);
}

// In "aab" the match begun at 0 fails on the second "a", and the search must try again from that
// same letter to find 1. An empty part is found at 0.
INSTANTIATE_TEST_SUITE_P(Table, FindTextTest,
                         ::testing::Values(FindCase{L"--silent", L"--silent", 0},
                                           FindCase{L"x--silenty", L"--silent", 1},
                                           FindCase{L"--SILENT", L"--silent", -1},
                                           FindCase{L"--silen", L"--silent", -1},
                                           FindCase{L"", L"--silent", -1},
                                           FindCase{L"abab", L"ab", 0},
                                           FindCase{L"aab", L"ab", 1},
                                           FindCase{L"abc", L"", 0}));

TEST(TextHelpers, StartsWithSameTextAndFindLast) {
  EXPECT_TRUE(StartsWith(L"--log=C:\\x", L"--log="));
  EXPECT_FALSE(StartsWith(L"x--log=C:\\x", L"--log="));
  EXPECT_FALSE(StartsWith(L"--lo", L"--log="));
  EXPECT_TRUE(StartsWith(L"anything", L""));
  EXPECT_TRUE(SameText(L"Kestelon", L"Kestelon"));
  EXPECT_FALSE(SameText(L"Kestelon", L"kestelon"));
  // Tried in both orders, so that a text which merely begins with the other is not taken as equal,
  // whichever is longer.
  EXPECT_FALSE(SameText(L"Kestelon", L"Kestelon2"));
  EXPECT_FALSE(SameText(L"Kestelon2", L"Kestelon"));
  wchar_t path[] = L"\"C:\\Apps\\Kestrelon\\quarlix.exe\" --x";
  // The quote is at 0 and the backslashes at 3, 8 and 18; the last one counts.
  EXPECT_EQ(FindLast(path, L'\\'), path + 18);
  wchar_t none[] = L"no separator";
  EXPECT_EQ(FindLast(none, L'\\'), nullptr);
  EXPECT_EQ(TextLength(L"four"), 4u);
  EXPECT_EQ(TextLength(L""), 0u);
}

// The capacity comes from the array's type: 5 places keep 4 characters, and "ab" with "cde" fills
// 6 exactly.
TEST(ArrayForms, UseTheWholeArray) {
  wchar_t buffer[5];
  EXPECT_EQ(CopyInto(buffer, L"abcdefg"), (HRESULT)0x8007007A);
  EXPECT_EQ(std::wstring(buffer), L"abcd");
  wchar_t other[6] = L"ab";
  EXPECT_EQ(AppendInto(other, L"cde"), S_OK);
  EXPECT_EQ(std::wstring(other), L"abcde");
}

// The values with the top bit set would come out negative if treated as signed. The largest has 10
// digits, well within 16 places.
TEST(FormatUnsigned, WritesPlainDecimal) {
  wchar_t buffer[16];
  const struct { DWORD value; const wchar_t* text; } cases[] = {
      {0, L"0"}, {5, L"5"}, {145, L"145"}, {0x80070005u, L"2147942405"}, {0xFFFFFFFFu, L"4294967295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatUnsigned(buffer, 16, c.value), S_OK);
    EXPECT_EQ(std::wstring(buffer), c.text);
  }
}

// A drive's root keeps its one backslash; a name never runs into a folder.
TEST(JoinPath, JoinsWithOneBackslash) {
  wchar_t out[32];
  EXPECT_TRUE(JoinPath(out, 32, L"C:\\Apps", L"K"));
  EXPECT_STREQ(out, L"C:\\Apps\\K");
  EXPECT_TRUE(JoinPath(out, 32, L"C:\\", L"K.log"));
  EXPECT_STREQ(out, L"C:\\K.log");
  EXPECT_TRUE(JoinPath(out, 32, L"\\\\?\\C:\\", L"K.log"));
  EXPECT_STREQ(out, L"\\\\?\\C:\\K.log");
  // The joined path has 9 characters and needs 10 places. A join that does not fit leaves an empty
  // text, not a cut path that could name another place.
  EXPECT_FALSE(JoinPath(out, 8, L"C:\\Apps", L"K"));
  EXPECT_STREQ(out, L"");
}

}  // namespace

namespace {

// Narrow fixed texts appended as AppendBounded appends wide ones.
TEST(AppendAscii, WidensAndBoundsAsAppendBoundedDoes) {
  wchar_t out[8] = L"ab";
  EXPECT_EQ(AppendAscii(out, 8, "cde"), kBoundedOk);
  EXPECT_STREQ(out, L"abcde");
  // Five characters in 8 places leave room for two more, "fg", before the terminator.
  EXPECT_EQ(AppendAscii(out, 8, "fghij"), kBoundedTruncated);
  EXPECT_STREQ(out, L"abcdefg");
  EXPECT_EQ(AppendAscii(out, 8, "x"), kBoundedTruncated) << "a full buffer took more";
  EXPECT_STREQ(out, L"abcdefg");
  wchar_t untouched[3] = {L'x', L'y', L'z'};
  EXPECT_EQ(AppendAscii(untouched, 3, "a"), kBoundedInvalid) << "no terminator within the capacity";
  EXPECT_EQ(untouched[2], L'z');
  EXPECT_EQ(AppendAscii(out, 0, "a"), kBoundedInvalid);
  wchar_t empty[4] = L"";
  EXPECT_EQ(AppendAscii(empty, 4, ""), kBoundedOk);
  EXPECT_STREQ(empty, L"");
  wchar_t high[4] = L"";
  // As a signed char this byte is -23, which sign extension would turn into 0xFFE9 instead of
  // 0x00E9.
  EXPECT_EQ(AppendAscii(high, 4, "\xe9"), kBoundedOk);
  EXPECT_EQ(high[0], L'\xe9') << "a byte is widened, never sign-extended";
}

}  // namespace
