/*
 * Checks the file list of an installation at two levels: as text in memory and as a file on disk.
 * List text goes through the parser, which either fills an InstallList that paths are then looked
 * up in, or refuses the text and reports a reason and a line. The disk tests run the other way
 * round: a ListWriter is begun, filled, saved and discarded, and the saved file is read back
 * through the same lookups. A list that was filled is freed at the end of its test, which also
 * shows that its pointers are cleared.
 */
#include "install_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "test_files.h"
#include "unix_link.h"

namespace {

const std::string kHead = "Kestrelon file list 1 installed\r\n";
// Below this header a file line has four fields instead of three: the digest stands between the
// size and the path. Folder lines stay as they are.
const std::string kHead2 = "Kestrelon file list 2 release\r\n";
// SHA-256 of "abc" and of nothing.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Only the letters a to f of a digest change here. The cast matters because toupper is undefined
// for negative values, which a plain char above 127 can have.
std::string Upper(std::string text) {
  for (char& c : text) c = (char)toupper((unsigned char)c);
  return text;
}

// The text is passed with its length, so a zero byte inside it reaches the parser instead of
// ending the text. root_length is the length of the folder the paths will be put under, and it
// counts towards the path limit: with 20, a backslash and a name of 239 characters make 260, which
// is refused although a name of 239 would be short enough by itself.
DWORD Parse(const std::string& text, InstallList* list, ListProblem* problem, size_t root_length = 20) {
  return ParseInstallList(text.data(), (DWORD)text.size(), root_length, list, problem);
}

TEST(InstallList, ReadsEntriesAndFindsThemWhateverTheirCase) {
  InstallList list;
  ListProblem problem;
  // Line ends are mixed on purpose, since both \r\n and a bare \n must end a line. The entry
  // Kestrelon\x comes before its folder Kestrelon, so whether a folder is listed can only be
  // judged after the whole text has been read.
  std::string text = kHead + "D\tlocales\r\nF\t7\tlocales\\en-US.pak\nF\t0\tquarlix.exe\r\nD\tKestrelon\\x\r\nD\tKestrelon\r\n";
  ASSERT_EQ(Parse(text, &list, &problem), (DWORD)ERROR_SUCCESS) << problem.reason;
  EXPECT_EQ(list.kind, kListInstalled);
  EXPECT_EQ(list.count, 5u);
  // The length is passed in characters without the terminator: 7 for the folder, 1 for the
  // backslash and 9 for the file name give 17.
  const ListEntry* pak = FindInList(list, L"LOCALES\\en-us.PAK", 17);
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(std::wstring(pak->path), L"locales\\en-US.pak");
  EXPECT_EQ(pak->size, 7u);
  EXPECT_FALSE(pak->folder);
  EXPECT_TRUE(IsListed(list, L"locales", 7, TRUE));
  EXPECT_FALSE(IsListed(list, L"locales", 7, FALSE)) << "a file where a folder was listed is not what was installed";
  EXPECT_FALSE(IsListed(list, L"notes.txt", 9, FALSE));
  // A path has to match over its full length. The first six characters of "locales" are not an
  // entry.
  EXPECT_EQ(FindInList(list, L"locale", 6), nullptr);
  FreeInstallList(&list);
  EXPECT_EQ(list.entries, nullptr);
}

TEST(InstallList, AReleaseListAndNonAsciiNamesAndAByteOrderMark) {
  InstallList list;
  ListProblem problem;
  // The text starts with the UTF-8 byte order mark, which must be skipped before the header is
  // compared. The size is 2^64 - 1, the largest a ULONGLONG holds, and the last line has no line
  // end.
  std::string text = "\xEF\xBB\xBFKestrelon file list 1 release\nD\t\xD0\x9A\xD0\xB5\xD1\x81\nF\t18446744073709551615\t"
                     "\xD0\x9A\xD0\xB5\xD1\x81\\\xE3\x82\xB1.txt";
  ASSERT_EQ(Parse(text, &list, &problem), (DWORD)ERROR_SUCCESS) << problem.reason;
  EXPECT_EQ(list.kind, kListRelease);
  // The list spells the folder with the capital U+041A and the query with the small U+043A, so the
  // comparison must fold case beyond ASCII.
  std::wstring query = L"\x043A\x0435\x0441\\\x30B1.TXT";
  const ListEntry* entry = FindInList(list, query.c_str(), query.size());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 18446744073709551615ull);
  FreeInstallList(&list);
}

std::string DigestOf(const ListEntry* entry) {
  if (entry == nullptr || entry->digest == nullptr) return "<none>";
  wchar_t text[kSha256HexLength + 1];
  FormatDigest(*entry->digest, text);
  return std::string(text, text + kSha256HexLength);
}

// A release list of version 2: each file's digest, read whatever the case of
// its digits; folders have none.
struct GoodDigestCase {
  const char* name;
  std::string line;    // one file line below the version 2 header, after "D\tlocales"
  const wchar_t* path;
  ULONGLONG size;
  std::string digest;  // as FormatDigest gives it
};

class GoodDigestTest : public ::testing::TestWithParam<GoodDigestCase> {};

TEST_P(GoodDigestTest, IsReadWithItsDigest) {
  InstallList list;
  ListProblem problem;
  // The folder line comes first because one of the cases lists a file below locales, which would
  // be refused without it. It is also why each case expects two entries.
  std::string text = kHead2 + "D\tlocales\r\n" + GetParam().line;
  ASSERT_EQ(Parse(text, &list, &problem), (DWORD)ERROR_SUCCESS) << problem.reason;
  EXPECT_EQ(list.kind, kListRelease);
  EXPECT_NE(list.digests, nullptr);
  ASSERT_EQ(list.count, 2u);
  std::wstring path = GetParam().path;
  const ListEntry* file = FindInList(list, path.c_str(), path.size());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, GetParam().size);
  EXPECT_EQ(DigestOf(file), GetParam().digest);
  const ListEntry* folder = FindInList(list, L"locales", 7);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->digest, nullptr);
  FreeInstallList(&list);
  EXPECT_EQ(list.digests, nullptr);
}

// The digest is compared in lower case even where the line has it in capitals, so the parser must
// read it as a value and not keep the text.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodDigestTest,
    ::testing::Values(
        GoodDigestCase{"LowerCase", "F\t3\t" + kAbc + "\tquarlix.exe\r\n", L"quarlix.exe", 3, kAbc},
        GoodDigestCase{"UpperCase", "F\t3\t" + Upper(kAbc) + "\tquarlix.exe\r\n", L"quarlix.exe", 3, kAbc},
        GoodDigestCase{"EmptyFileLastLineWithoutLineEnd", "F\t0\t" + kNothing + "\tlocales\\en-US.pak",
                       L"locales\\en-US.pak", 0, kNothing},
        GoodDigestCase{"PathWithBlanks", "F\t3\t" + kAbc + "\tlocales\\a b.pak\n", L"locales\\a b.pak", 3, kAbc}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallList, AVersion1ReleaseListGivesSizesOnly) {
  InstallList list;
  ListProblem problem;
  ASSERT_EQ(Parse("Kestrelon file list 1 release\r\nF\t3\tquarlix.exe\r\n", &list, &problem), (DWORD)ERROR_SUCCESS)
      << problem.reason;
  EXPECT_EQ(list.kind, kListRelease);
  // Without digests in the list there is no digest array at all, and the entry's own pointer is
  // null too. A caller has to test that pointer before comparing contents.
  EXPECT_EQ(list.digests, nullptr);
  const ListEntry* file = FindInList(list, L"quarlix.exe", 11);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size, 3u);
  EXPECT_EQ(file->digest, nullptr);
  FreeInstallList(&list);
}

TEST(InstallList, TheOlderInstallationsListIsAllButTheUserData) {
  InstallList list;
  MakeAllButUserDataList(&list);
  EXPECT_TRUE(IsListed(list, L"quarlix.exe", 11, FALSE));
  EXPECT_TRUE(IsListed(list, L"locales\\x", 9, FALSE));
  // "User Data.txt" begins with the excluded name but goes on with a dot, not a backslash, so it
  // is a different entry and stays listed. The exclusion covers the folder itself and what lies
  // below it, in any case.
  EXPECT_TRUE(IsListed(list, L"User Data.txt", 13, FALSE));
  EXPECT_FALSE(IsListed(list, L"User Data", 9, TRUE));
  EXPECT_FALSE(IsListed(list, L"user data\\Default\\Bookmarks", 27, FALSE));
  FreeInstallList(&list);
}

// Every malformed list is refused with its reason, never half read.
struct BadCase {
  const char* name;
  std::string text;
  const wchar_t* reason_part;  // a part of the reason
  DWORD line;                  // 0: the reason names an entry, or the whole list
};

// The first wrong field decides the reason. A file line without its size has the path where the
// size belongs and reports a bad size; a version 1 line under a version 2 header has the path
// where the digest belongs and reports SHA-256.
class BadListTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadListTest, IsRefusedWithItsReason) {
  InstallList list;
  ListProblem problem;
  EXPECT_EQ(Parse(GetParam().text, &list, &problem), (DWORD)ERROR_INVALID_DATA);
  // This has to stop the test, because building a wstring from a null pointer is undefined.
  ASSERT_NE(problem.reason, nullptr);
  EXPECT_NE(std::wstring(problem.reason).find(GetParam().reason_part), std::wstring::npos) << problem.reason;
  EXPECT_EQ(problem.line, GetParam().line);
  // A refused list owns nothing, so this test does not free it.
  EXPECT_EQ(list.entries, nullptr);
  EXPECT_EQ(list.text, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadListTest,
    ::testing::Values(
        BadCase{"Empty", "", L"no Kestrelon file list", 1},
        BadCase{"OtherHeader", "Chrome file list 1 installed\r\n", L"no Kestrelon file list", 1},
        BadCase{"LaterVersion", "Kestrelon file list 2 installed\r\n", L"no Kestrelon file list", 1},
        BadCase{"OtherKind", "Kestrelon file list 1 everything\r\n", L"no Kestrelon file list", 1},
        BadCase{"HeaderWithBlank", "Kestrelon file list 1 installed \r\n", L"no Kestrelon file list", 1},
        BadCase{"UnknownLine", kHead + "X\tquarlix.exe\r\n", L"not a file or folder entry", 2},
        BadCase{"NoTab", kHead + "D locales\r\n", L"not a file or folder entry", 2},
        BadCase{"SizeNotANumber", kHead + "F\tbig\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"SizeMissing", kHead + "F\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"SizeTooLarge", kHead + "F\t18446744073709551616\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"SizeFarTooLarge", kHead + "F\t99999999999999999999\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"NegativeSize", kHead + "F\t-1\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"EmptyPath", kHead + "D\t\r\n", L"empty or absolute", 2},
        BadCase{"DotDot", kHead + "D\tlocales\r\nF\t1\tlocales\\..\\..\\Windows\\x.dll\r\n", L"\"..\"", 3},
        BadCase{"Dot", kHead + "F\t1\t.\\quarlix.exe\r\n", L"\"..\"", 2},
        BadCase{"TrailingDot", kHead + "F\t1\tquarlix.exe.\r\n", L"\"..\"", 2},
        BadCase{"DriveAbsolute", kHead + "F\t1\tC:\\Windows\\win.ini\r\n", L"empty or absolute", 2},
        BadCase{"RootAbsolute", kHead + "F\t1\t\\Windows\\win.ini\r\n", L"empty or absolute", 2},
        BadCase{"Unc", kHead + "F\t1\t\\\\server\\share\\x\r\n", L"empty or absolute", 2},
        BadCase{"ForwardSlash", kHead + "F\t1\tlocales/x\r\n", L"empty or absolute", 2},
        BadCase{"DoubleBackslash", kHead + "D\ta\r\nF\t1\ta\\\\b\r\n", L"empty or absolute", 3},
        BadCase{"Stream", kHead + "F\t1\tquarlix.exe:evil\r\n", L"empty or absolute", 2},
        BadCase{"TrailingBackslash", kHead + "D\tlocales\\\r\n", L"empty or absolute", 2},
        BadCase{"NameTooLong", kHead + "F\t1\t" + std::string(256, 'n') + "\r\n", L"too long", 2},
        BadCase{"PathTooLongForTheFolder", kHead + "F\t1\t" + std::string(239, 'n') + "\r\n", L"too long", 2},
        BadCase{"Duplicate", kHead + "F\t1\tquarlix.exe\r\nF\t2\tQUARLIX.EXE\r\n", L"listed twice", 0},
        BadCase{"FolderListedTwice", kHead + "D\ta\r\nD\tA\r\n", L"listed twice", 0},
        BadCase{"NamesItself", kHead + "F\t1\tKestrelon.files\r\n", L"names itself", 2},
        // What a list names is a tree: an entry below a folder that is not
        // the list's would make part of the user's folder ours.
        BadCase{"FolderNotListed", kHead + "F\t1\tlocales\\en-US.pak\r\n", L"whose folder is not listed", 0},
        BadCase{"FolderListedAsAFile", kHead + "F\t1\tlocales\r\nF\t1\tlocales\\x\r\n", L"whose folder is not listed", 0},
        BadCase{"OnlyTheDeeperFolderListed", kHead + "D\ta\\b\r\nF\t1\ta\\b\\c\r\n", L"whose folder is not listed", 0},
        BadCase{"BlankLineInside", kHead + "D\ta\r\n\r\nD\tb\r\n", L"an empty line", 3},
        BadCase{"NotUtf8", kHead + "F\t1\t\xFF\xFE.txt\r\n", L"not UTF-8", 0},
        BadCase{"NulInside", kHead + std::string("F\t1\tquarlix\0.exe\r\n", 19), L"empty or absolute", 2},
        // Version 2: a digest on every file line, nothing else changed. An
        // installation's list stays at version 1 ("LaterVersion" above).
        BadCase{"DigestOf63Digits", kHead2 + "F\t3\t" + kAbc.substr(1) + "\tquarlix.exe\r\n", L"SHA-256", 2},
        BadCase{"DigestOf65Digits", kHead2 + "F\t3\t" + kAbc + "0\tquarlix.exe\r\n", L"SHA-256", 2},
        BadCase{"DigestNotHex", kHead2 + "F\t3\t" + kAbc.substr(0, 63) + "g\tquarlix.exe\r\n", L"SHA-256", 2},
        BadCase{"DigestNotAscii", kHead2 + "F\t3\t" + kAbc.substr(0, 62) + "\xC3\xA9\tquarlix.exe\r\n", L"SHA-256",
                2},
        BadCase{"DigestEmpty", kHead2 + "F\t3\t\tquarlix.exe\r\n", L"SHA-256", 2},
        BadCase{"Version1LineUnderVersion2", kHead2 + "F\t3\tquarlix.exe\r\n", L"SHA-256", 2},
        BadCase{"PathMissing", kHead2 + "F\t3\t" + kAbc + "\r\n", L"SHA-256", 2},
        BadCase{"PathEmpty", kHead2 + "F\t3\t" + kAbc + "\t\r\n", L"empty or absolute", 2},
        BadCase{"ExtraField", kHead2 + "F\t3\t" + kAbc + "\t" + kAbc + "\tquarlix.exe\r\n", L"bad character", 2},
        BadCase{"ExtraFieldAfterThePath", kHead2 + "F\t3\t" + kAbc + "\tquarlix.exe\tx\r\n", L"bad character", 2},
        BadCase{"DigestOnAFolder", kHead2 + "D\t" + kAbc + "\tlocales\r\n", L"bad character", 2},
        BadCase{"SizeMissingBeforeTheDigest", kHead2 + "F\t" + kAbc + "\tquarlix.exe\r\n", L"a bad size", 2},
        BadCase{"Version2ReleaseWithBlank", "Kestrelon file list 2 release \r\n", L"no Kestrelon file list", 1},
        BadCase{"Version3", "Kestrelon file list 3 release\r\n", L"no Kestrelon file list", 1}),
    [](const auto& info) { return std::string(info.param.name); });

class ListFileTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so the tests do not see each other's lists.
  TempDir dir_{L"list"};
};

TEST_F(ListFileTest, WrittenWholeAndReadBack) {
  ListWriter writer;
  BeginList(&writer, kListInstalled);
  AddToList(&writer, L"locales", 7, TRUE, 0);
  std::wstring file = L"locales\\\x043A.pak";
  // The size needs more than 32 bits, so it would come back changed if writing or reading cut it
  // to a DWORD.
  AddToList(&writer, file.c_str(), file.size(), FALSE, 12345678901ull);
  ASSERT_EQ(SaveList(writer, dir_.path().c_str()), (DWORD)ERROR_SUCCESS);
  DiscardList(&writer);
  // The list is written under a temporary name first. Once SaveList has succeeded, only the final
  // name may be left.
  EXPECT_FALSE(Exists(dir_ / L"Kestrelon.files.new")) << "the temporary name stays";
  InstallList list;
  ListProblem problem;
  ASSERT_EQ(ReadInstallList(dir_.path().c_str(), &list, &problem), (DWORD)ERROR_SUCCESS) << problem.reason;
  EXPECT_EQ(list.count, 2u);
  std::wstring query = L"LOCALES\\\x041A.PAK";
  const ListEntry* entry = FindInList(list, query.c_str(), query.size());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 12345678901ull);
  FreeInstallList(&list);
  // A second list replaces the first whole.
  BeginList(&writer, kListRelease);
  ASSERT_EQ(SaveList(writer, dir_.path().c_str()), (DWORD)ERROR_SUCCESS);
  DiscardList(&writer);
  ASSERT_EQ(ReadInstallList(dir_.path().c_str(), &list, &problem), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(list.kind, kListRelease);
  EXPECT_EQ(list.count, 0u);
  FreeInstallList(&list);
}

TEST_F(ListFileTest, MissingIsNoListAndALinkOrAFolderIsRefused) {
  InstallList list;
  ListProblem problem;
  // A missing list has its own code, so a caller can tell "no list here" from a list that must not
  // be used.
  EXPECT_EQ(ReadInstallList(dir_.path().c_str(), &list, &problem), (DWORD)ERROR_FILE_NOT_FOUND);
  MakeFolders(dir_ / L"Kestrelon.files");
  EXPECT_EQ(ReadInstallList(dir_.path().c_str(), &list, &problem), (DWORD)ERROR_INVALID_DATA);
  // The folder has to go first, as the link below takes the same name.
  RemoveTree(dir_ / L"Kestrelon.files");
  // A list reached through a link is no list of this folder's.
  WriteFileText(dir_ / L"elsewhere.txt", kHead);
  ASSERT_EQ(MakeUnixLink(dir_ / L"Kestrelon.files", dir_ / L"elsewhere.txt"), "");
  // An ordinary read must get through the link. Otherwise the refusal below could come from a
  // broken link and would prove nothing.
  ASSERT_EQ(ReadFileBytes(dir_ / L"Kestrelon.files"), kHead) << "the link does not lead to the list";
  InstallList through;
  // The status is kept so that the list is freed and the link removed before the result is judged.
  DWORD status = ReadInstallList(dir_.path().c_str(), &through, &problem);
  FreeInstallList(&through);
  RemoveUnixLink(dir_ / L"Kestrelon.files");
  EXPECT_EQ(status, (DWORD)ERROR_INVALID_DATA);
}

}  // namespace
