#include "tree_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "unix_link.h"

namespace {

struct Seen {
  WalkEvent event;
  std::wstring relative;
};

DWORD Record(const WalkEntry& entry, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back({entry.event, entry.relative});
  EXPECT_EQ(std::wstring(entry.relative).size(), entry.relative_length);
  return ERROR_SUCCESS;
}

size_t IndexOf(const std::vector<Seen>& seen, WalkEvent event, const std::wstring& relative) {
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].event == event && seen[i].relative == relative) return i;
  }
  return static_cast<size_t>(-1);
}

TEST(TreeWalk, VisitsEveryEntryOnceFoldersAroundTheirContents) {
  TempDir dir(L"walk");
  MakeSamplePayload(dir.path());
  std::vector<Seen> seen;
  ASSERT_EQ(WalkTree((dir / L"Kestrelon").c_str(), kWalkFindOutsideFolders, Record, &seen), (DWORD)ERROR_SUCCESS);
  size_t files = 0, folders = 0;
  for (const auto& [name, bytes] : SamplePayloadTree()) {
    bool folder = bytes == "<dir>";
    (folder ? folders : files) += 1;
    EXPECT_NE(IndexOf(seen, folder ? kWalkFolder : kWalkFile, name), static_cast<size_t>(-1)) << name;
  }
  EXPECT_EQ(seen.size(), files + 2 * folders);  // folders come twice, before and after their contents
  size_t enter = IndexOf(seen, kWalkFolder, L"resources\\nested");
  size_t inside = IndexOf(seen, kWalkFile, L"resources\\nested\\deeper\\data.bin");
  size_t leave = IndexOf(seen, kWalkFolderDone, L"resources\\nested");
  EXPECT_LT(enter, inside);
  EXPECT_LT(inside, leave);
  // A trailing backslash on the root changes nothing.
  std::vector<Seen> again;
  ASSERT_EQ(WalkTree((dir / L"Kestrelon\\").c_str(), kWalkFindOutsideFolders, Record, &again), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(again.size(), seen.size());
}

TEST(TreeWalk, LinkIsReportedAndNeverEntered) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"tree\\sub");
  WriteFileText(dir / L"tree\\sub\\a.txt", "a");
  MakeFolders(dir / L"canary\\inner");
  WriteFileText(dir / L"canary\\inner\\precious.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(dir / L"tree\\sub\\linked", dir / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(dir / L"tree\\sub\\linked\\inner\\precious.txt"), "keep me")
      << "the link does not lead to the canary";
  std::vector<Seen> seen;
  ASSERT_EQ(WalkTree((dir / L"tree").c_str(), kWalkFindOutsideFolders, Record, &seen), (DWORD)ERROR_SUCCESS);
  EXPECT_NE(IndexOf(seen, kWalkLink, L"sub\\linked"), static_cast<size_t>(-1));
  for (const Seen& s : seen) EXPECT_EQ(s.relative.find(L"linked\\"), std::wstring::npos) << "entered the link";
  size_t deepest = 0;
  ASSERT_EQ(DeepestRelativePath((dir / L"tree").c_str(), &deepest), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(deepest, std::wstring(L"sub\\linked").size());
  RemoveUnixLink(dir / L"tree\\sub\\linked");
}

DWORD StopAtFirstFile(const WalkEntry& entry, void* context) {
  if (entry.event != kWalkFile) return ERROR_SUCCESS;
  ++*static_cast<int*>(context);
  return kWalkStop;
}

DWORD SkipEveryFolder(const WalkEntry& entry, void* context) {
  if (entry.event == kWalkFile) ++*static_cast<int*>(context);
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

DWORD FailAtFirst(const WalkEntry&, void*) { return ERROR_ACCESS_DENIED; }

TEST(TreeWalk, VisitorStopsSkipsOrFails) {
  TempDir dir(L"walk");
  MakeSamplePayload(dir.path());
  std::wstring root = dir / L"Kestrelon";
  int files = 0;
  EXPECT_EQ(WalkTree(root.c_str(), kWalkFindOutsideFolders, StopAtFirstFile, &files), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(files, 1);
  files = 0;
  EXPECT_EQ(WalkTree(root.c_str(), kWalkFindOutsideFolders, SkipEveryFolder, &files), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(files, 2);  // quarlix.exe and uninstall.exe at the top
  EXPECT_EQ(WalkTree(root.c_str(), kWalkFindOutsideFolders, FailAtFirst, nullptr), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_NE(WalkTree((dir / L"missing").c_str(), kWalkFindOutsideFolders, FailAtFirst, nullptr), (DWORD)ERROR_SUCCESS);
}

TEST(TreeWalk, PathPastTheLimitStopsTheWalk) {
  TempDir dir(L"walk");
  std::wstring folder = dir / std::wstring(250 - dir.path().size() - 1, L'f');
  ASSERT_EQ(folder.size(), 250u);
  MakeFolders(folder);
  std::wstring name(20, L'n');
  // Made through the long-path form: the plain one stops at 259 characters.
  WriteFileText(L"\\\\?\\" + folder + L"\\" + name, "too deep");
  ASSERT_TRUE(Exists(L"\\\\?\\" + folder + L"\\" + name));
  std::vector<Seen> seen;
  EXPECT_EQ(WalkTree(dir.path().c_str(), kWalkFindOutsideFolders, Record, &seen), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  DeleteFileW((L"\\\\?\\" + folder + L"\\" + name).c_str());
}

TEST(TreeWalk, EmptyFolder) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"empty");
  EXPECT_TRUE(FolderIsEmpty((dir / L"empty").c_str()));
  EXPECT_FALSE(FolderIsEmpty(dir.path().c_str()));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(FolderIsEmpty((dir / L"missing").c_str()));
  EXPECT_NE(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
}

struct OutsideCase {
  const wchar_t* resolved;
  const wchar_t* root;
  bool outside;
};

class LiesOutsideTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(LiesOutsideTest, ComparesWholeNamesIgnoringCase) {
  EXPECT_EQ(LiesOutside(GetParam().resolved, GetParam().root) != FALSE, GetParam().outside)
      << GetParam().resolved << L" against " << GetParam().root;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiesOutsideTest,
    ::testing::Values(OutsideCase{L"\\\\?\\C:\\Apps\\K", L"\\\\?\\C:\\Apps\\K", false},
                      OutsideCase{L"\\\\?\\C:\\Apps\\K\\sub", L"\\\\?\\C:\\Apps\\K", false},
                      OutsideCase{L"\\\\?\\c:\\APPS\\k\\Sub", L"\\\\?\\C:\\Apps\\K", false},
                      OutsideCase{L"\\\\?\\C:\\Apps\\K\\sub", L"\\\\?\\C:\\Apps\\K\\", false},
                      OutsideCase{L"\\\\?\\C:\\Apps\\Kx", L"\\\\?\\C:\\Apps\\K", true},
                      OutsideCase{L"\\\\?\\C:\\Apps", L"\\\\?\\C:\\Apps\\K", true},
                      OutsideCase{L"\\\\?\\C:\\Users\\me\\Documents", L"\\\\?\\C:\\Apps\\K", true},
                      OutsideCase{L"\\\\?\\unix\\tmp", L"\\\\?\\C:\\Apps\\K", true}));

TEST(TreeWalk, ResolvesALinkToWhereItLeads) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"canary");
  WriteFileText(dir / L"canary\\precious.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(dir / L"linked", dir / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(dir / L"linked\\precious.txt"), "keep me");
  wchar_t link[520], canary[520], root[520];
  ASSERT_TRUE(ResolvePath((dir / L"linked").c_str(), link, 520));
  ASSERT_TRUE(ResolvePath((dir / L"canary").c_str(), canary, 520));
  ASSERT_TRUE(ResolvePath(dir.path().c_str(), root, 520));
  EXPECT_EQ(std::wstring(link), std::wstring(canary));
  EXPECT_FALSE(LiesOutside(link, root));  // the canary lies in the same folder here
  EXPECT_TRUE(LiesOutside(root, link));
  RemoveUnixLink(dir / L"linked");
}

}  // namespace
