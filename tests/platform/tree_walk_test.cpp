/*
 * Checks that a walk reports entries in a dependable order and never leaves its tree through a
 * link. Most tests build a small tree in a temporary folder and run WalkTree with a visitor, which
 * writes what it meets through the context pointer and steers the walk by its return value. A
 * table feeds OpenedFolderIsListed directly with combinations that are hard to produce on a disk.
 * The last test opens paths with OpenPathChecked and OpenFolderChecked while a seam stands in for
 * the system's answers; the seam and the folder name it reads are global and have to be reset.
 */
#include "tree_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nt_file.h"
#include "path_open.h"
#include "test_files.h"
#include "link_swap.h"
#include "unix_link.h"

namespace {

struct Seen {
  WalkEvent event;
  std::wstring relative;
};

// The visitor for tests that look at the order or the set of entries. Context must point to a
// std::vector<Seen>; the relative path is copied into it, so the list can be read after the walk.
// The size check holds relative_length to a count of characters without the terminator.
DWORD Record(const WalkEntry& entry, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back({entry.event, entry.relative});
  EXPECT_EQ(std::wstring(entry.relative).size(), entry.relative_length);
  return ERROR_SUCCESS;
}

// Gives the position of the first match, so that two events can be compared for order, or the
// largest size_t when the event was not recorded. Both the event and the path must match, since a
// folder is recorded under the same path on entry and on leaving.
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
  ASSERT_EQ(WalkTree((dir / L"Kestrelon").c_str(), kWalkForChange, Record, &seen), (DWORD)ERROR_SUCCESS);
  size_t files = 0, folders = 0;
  for (const auto& [name, bytes] : SamplePayloadTree()) {
    // The snapshot marks a folder by this text in place of file contents.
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
  ASSERT_EQ(WalkTree((dir / L"Kestrelon\\").c_str(), kWalkForChange, Record, &again), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(again.size(), seen.size());
}

TEST(TreeWalk, LinkIsReportedAndNeverEntered) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"tree\\sub");
  WriteFileText(dir / L"tree\\sub\\a.txt", "a");
  MakeFolders(dir / L"canary\\inner");
  WriteFileText(dir / L"canary\\inner\\precious.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(dir / L"tree\\sub\\linked", dir / L"canary"), "");
  // Read through the link first: if it led nowhere, finding no entries below it would prove
  // nothing.
  ASSERT_EQ(ReadFileBytes(dir / L"tree\\sub\\linked\\inner\\precious.txt"), "keep me")
      << "the link does not lead to the canary";
  std::vector<Seen> seen;
  ASSERT_EQ(WalkTree((dir / L"tree").c_str(), kWalkForChange, Record, &seen), (DWORD)ERROR_SUCCESS);
  EXPECT_NE(IndexOf(seen, kWalkLink, L"sub\\linked"), static_cast<size_t>(-1));
  for (const Seen& s : seen) EXPECT_EQ(s.relative.find(L"linked\\"), std::wstring::npos) << "entered the link";
  size_t deepest = 0;
  ASSERT_EQ(DeepestRelativePath((dir / L"tree").c_str(), &deepest), (DWORD)ERROR_SUCCESS);
  // The link's own path counts, at 10 characters against 9 for sub\a.txt. Had the link been
  // entered, sub\linked\inner\precious.txt would have made it 29.
  EXPECT_EQ(deepest, std::wstring(L"sub\\linked").size());
  RemoveUnixLink(dir / L"tree\\sub\\linked");
}

// Counts files in the int behind context. kWalkStop ends the walk early but is not an error, so
// WalkTree still returns ERROR_SUCCESS and the count stays at 1.
DWORD StopAtFirstFile(const WalkEntry& entry, void* context) {
  if (entry.event != kWalkFile) return ERROR_SUCCESS;
  ++*static_cast<int*>(context);
  return kWalkStop;
}

// Skips the contents of each folder it meets, so only files directly under the root are counted.
DWORD SkipEveryFolder(const WalkEntry& entry, void* context) {
  if (entry.event == kWalkFile) ++*static_cast<int*>(context);
  return entry.event == kWalkFolder ? kWalkSkipContents : ERROR_SUCCESS;
}

// An error code from the visitor ends the walk and comes back as WalkTree's own result.
DWORD FailAtFirst(const WalkEntry&, void*) { return ERROR_ACCESS_DENIED; }

TEST(TreeWalk, VisitorStopsSkipsOrFails) {
  TempDir dir(L"walk");
  MakeSamplePayload(dir.path());
  std::wstring root = dir / L"Kestrelon";
  int files = 0;
  EXPECT_EQ(WalkTree(root.c_str(), kWalkForChange, StopAtFirstFile, &files), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(files, 1);
  files = 0;
  EXPECT_EQ(WalkTree(root.c_str(), kWalkForChange, SkipEveryFolder, &files), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(files, 2);  // quarlix.exe and uninstall.exe at the top
  EXPECT_EQ(WalkTree(root.c_str(), kWalkForChange, FailAtFirst, nullptr), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_NE(WalkTree((dir / L"missing").c_str(), kWalkForChange, FailAtFirst, nullptr), (DWORD)ERROR_SUCCESS);
}

TEST(TreeWalk, PathPastTheLimitStopsTheWalk) {
  TempDir dir(L"walk");
  // The 1 is for the joining backslash: with a temporary path of 40 characters the name gets 209,
  // and 40 + 1 + 209 = 250. A file name of 20 then makes 250 + 1 + 20 = 271, past the limit, while
  // the folder itself stays within it.
  std::wstring folder = dir / std::wstring(250 - dir.path().size() - 1, L'f');
  ASSERT_EQ(folder.size(), 250u);
  MakeFolders(folder);
  std::wstring name(20, L'n');
  // Made through the long-path form: the plain one stops at 259 characters.
  WriteFileText(L"\\\\?\\" + folder + L"\\" + name, "too deep");
  ASSERT_TRUE(Exists(L"\\\\?\\" + folder + L"\\" + name));
  std::vector<Seen> seen;
  // An entry whose path is too long fails the walk instead of being left out silently.
  EXPECT_EQ(WalkTree(dir.path().c_str(), kWalkForChange, Record, &seen), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  // The plain form of this path is too long for DeleteFileW, so the file is deleted by the same
  // long form that made it.
  DeleteFileW((L"\\\\?\\" + folder + L"\\" + name).c_str());
}

TEST(TreeWalk, EmptyFolder) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"empty");
  EXPECT_TRUE(FolderIsEmpty((dir / L"empty").c_str()));
  EXPECT_FALSE(FolderIsEmpty(dir.path().c_str()));
  // FALSE alone does not tell a folder with contents from one that cannot be read; the last error
  // does. It has to be read before another call can change it.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(FolderIsEmpty((dir / L"missing").c_str()));
  EXPECT_NE(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
}

// The decision on a folder opened through its parent: is it the one that
// was listed? Each rule alone makes it a link.
struct ListedCase {
  const char* name;
  DWORD attributes;
  // Differing ids refuse the folder even when final paths are not compared. Equal ids pass this
  // rule, 0 and 0 included.
  LONGLONG listed_id, opened_id;
  BOOL final_checked;  // the walk compares final paths (it changes the tree, on Vista and later)
  const wchar_t* child_final;
  const wchar_t* parent_final;
  const wchar_t* child_name;
  bool listed;
};

class OpenedFolderTest : public ::testing::TestWithParam<ListedCase> {};

TEST_P(OpenedFolderTest, Decision) {
  const ListedCase& c = GetParam();
  // Filled by position, so the order here must follow the members of OpenedFolder.
  OpenedFolder opened = {c.attributes, c.listed_id, c.opened_id, c.final_checked, c.child_final, c.parent_final,
                         c.child_name};
  EXPECT_EQ(OpenedFolderIsListed(opened) != FALSE, c.listed);
}

const DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
// A link to a folder carries the directory attribute too, so that attribute alone cannot rule a
// link out.
const DWORD kReparse = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

INSTANTIATE_TEST_SUITE_P(
    Table, OpenedFolderTest,
    ::testing::Values(
        ListedCase{"Plain", kFolder, 7, 7, TRUE, L"\\\\?\\C:\\Apps\\K\\sub", L"\\\\?\\C:\\Apps\\K", L"sub", true},
        ListedCase{"CaseOfTheDisk", kFolder, 7, 7, TRUE, L"\\\\?\\c:\\APPS\\k\\SUB", L"\\\\?\\C:\\Apps\\K", L"sub", true},
        ListedCase{"AWalkThatOnlyReads", kFolder, 0, 0, FALSE, nullptr, nullptr, L"sub", true},
        // Where final paths are compared, one that cannot be had is no pass.
        ListedCase{"FinalPathUnknown", kFolder, 7, 7, TRUE, nullptr, L"\\\\?\\C:\\Apps\\K", L"sub", false},
        ListedCase{"ReparsePoint", kReparse, 7, 7, TRUE, L"\\\\?\\C:\\Apps\\K\\sub", L"\\\\?\\C:\\Apps\\K", L"sub", false},
        ListedCase{"NoFolderAnyMore", FILE_ATTRIBUTE_NORMAL, 7, 7, FALSE, nullptr, nullptr, L"sub", false},
        ListedCase{"AnotherFileId", kFolder, 7, 8, TRUE, L"\\\\?\\C:\\Apps\\K\\sub", L"\\\\?\\C:\\Apps\\K", L"sub", false},
        ListedCase{"AnotherFileIdOnly", kFolder, 7, 8, FALSE, nullptr, nullptr, L"sub", false},
        ListedCase{"FinalPathElsewhere", kFolder, 7, 7, TRUE, L"\\\\?\\C:\\Users\\me\\Documents", L"\\\\?\\C:\\Apps\\K",
                   L"sub", false},
        ListedCase{"FinalPathOfASibling", kFolder, 0, 0, TRUE, L"\\\\?\\C:\\Apps\\K\\subx", L"\\\\?\\C:\\Apps\\K", L"sub",
                   false},
        ListedCase{"FinalPathDeeper", kFolder, 0, 0, TRUE, L"\\\\?\\C:\\Apps\\K\\a\\sub", L"\\\\?\\C:\\Apps\\K", L"sub",
                   false},
        ListedCase{"ParentWithTrailingBackslash", kFolder, 0, 0, TRUE, L"\\\\?\\C:\\sub", L"\\\\?\\C:\\", L"sub", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the listing of a folder and the work on its entries, one of them
// is swapped for a link to a folder outside: the walk meets the link, never
// what it leads to.
TEST(TreeWalk, AFolderSwappedForALinkAfterTheListingIsNeverEntered) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"tree\\sub\\deeper");
  WriteFileText(dir / L"tree\\sub\\deeper\\a.txt", "a");
  MakeFolders(dir / L"outside\\inner");
  WriteFileText(dir / L"outside\\inner\\precious.txt", "keep me");
  std::vector<Seen> seen;
  DWORD status = 0;
  SwapInALinkDuring(dir / L"tree", dir / L"tree\\sub", dir / L"outside", L"inner\\precious.txt",
                    [&] { status = WalkTree((dir / L"tree").c_str(), kWalkForChange, Record, &seen); });
  EXPECT_EQ(status, (DWORD)ERROR_SUCCESS);
  // This also shows that the walk ran at all, since status starts at 0, which equals
  // ERROR_SUCCESS.
  EXPECT_NE(IndexOf(seen, kWalkLink, L"sub"), static_cast<size_t>(-1)) << "the swapped folder was not met as a link";
  // Only the outside folder has an entry named inner, so that name in a path means the link was
  // followed.
  for (const Seen& s : seen) EXPECT_EQ(s.relative.find(L"inner"), std::wstring::npos) << "entered the link";
}

// A folder above the root that is a link (a user who owns a parent of the
// folder put it there): the walk goes nowhere through it.
TEST(TreeWalk, ARootBelowALinkIsRefused) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"elsewhere\\tree");
  WriteFileText(dir / L"elsewhere\\tree\\precious.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(dir / L"parent", dir / L"elsewhere"), "");
  ASSERT_EQ(ReadFileBytes(dir / L"parent\\tree\\precious.txt"), "keep me") << "the link does not lead elsewhere";
  std::vector<Seen> seen;
  EXPECT_EQ(WalkTree((dir / L"parent\\tree").c_str(), kWalkForChange, Record, &seen), kLinkRootError);
  // Flags of 0 get the same refusal, so it does not depend on walking for change.
  EXPECT_EQ(WalkTree((dir / L"parent\\tree").c_str(), 0, Record, &seen), kLinkRootError);
  EXPECT_TRUE(seen.empty());
  RemoveUnixLink(dir / L"parent");
}

// A link inside the tree is an entry for the visitor, but a link as the root is an error, returned
// before the visitor is called.
TEST(TreeWalk, TheRootAsALinkIsRefused) {
  TempDir dir(L"walk");
  MakeFolders(dir / L"outside");
  WriteFileText(dir / L"outside\\precious.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(dir / L"root", dir / L"outside"), "");
  ASSERT_EQ(ReadFileBytes(dir / L"root\\precious.txt"), "keep me") << "the link does not lead outside";
  std::vector<Seen> seen;
  EXPECT_EQ(WalkTree((dir / L"root").c_str(), kWalkForChange, Record, &seen), kLinkRootError);
  EXPECT_TRUE(seen.empty());
  RemoveUnixLink(dir / L"root");
}

}  // namespace

namespace {

// XP tells no final paths: there a folder above that is a reparse point (a
// junction) is refused by its attribute alone. Wine cannot make one, so the
// attribute is answered through the seam for one folder of a real path.
std::wstring g_reparse_folder;

// Answers with the real attributes and tag of the handle, except for the folder named in
// g_reparse_folder, which is reported as a junction. The handle is matched by its final path,
// ignoring case.
DWORD AttributesWithOneReparsePoint(HANDLE handle, DWORD* attributes, DWORD* tag) {
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) return GetLastError();
  *attributes = info.FileAttributes;
  *tag = info.ReparseTag;
  wchar_t path[1024];
  DWORD length = GetFinalPathNameByHandleW(handle, path, 1024, 0);
  // When the buffer is too small the call returns the size it needs, so a length of 1024 or more
  // means that no path was written.
  std::wstring final_path(path, length < 1024 ? length : 0);
  if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path.erase(0, 4);
  if (_wcsicmp(final_path.c_str(), g_reparse_folder.c_str()) == 0) {
    *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    *tag = IO_REPARSE_TAG_MOUNT_POINT;
  }
  return ERROR_SUCCESS;
}

TEST(PathOpen, OnXpsRoadAReparsePointAboveIsRefused) {
  TempDir dir(L"xp_reparse");
  MakeFolders(dir / L"above\\below");
  WriteFileText(dir / L"above\\below\\file.txt", "x");
  NtFileSeam xp = {FALSE, AttributesWithOneReparsePoint};
  SetNtFileSeam(&xp);
  HANDLE held = nullptr;
  // The first open is the control, with no folder named as a junction: it must succeed, or the
  // refusals below would prove nothing.
  g_reparse_folder.clear();
  DWORD plain = OpenPathChecked((dir / L"above\\below\\file.txt").c_str(), FILE_READ_ATTRIBUTES, kShareEverything,
                                kOpenNonFolder, &held);
  if (held != nullptr) CloseHandle(held);
  // Reset so that the last check can tell whether a refused open left a handle behind.
  held = nullptr;
  g_reparse_folder = dir / L"above";
  DWORD through = OpenPathChecked((dir / L"above\\below\\file.txt").c_str(), FILE_READ_ATTRIBUTES, kShareEverything,
                                  kOpenNonFolder, &held);
  DWORD folder = OpenFolderChecked((dir / L"above").c_str(), 0, &held);
  // Taken out before the first ASSERT, which returns from the test on failure and would leave the
  // seam in place for later tests.
  SetNtFileSeam(nullptr);
  g_reparse_folder.clear();
  ASSERT_EQ(plain, (DWORD)ERROR_SUCCESS) << "the road without final paths does not open a plain path";
  EXPECT_EQ(through, kLinkRootError);
  EXPECT_EQ(folder, kLinkRootError);
  EXPECT_EQ(held, nullptr);
}

}  // namespace
