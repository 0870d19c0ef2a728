/*
 * Checks and deletes real trees in a temporary folder, with canary folders beside the tree that
 * must survive. CheckTreeDeletable looks without changing anything, DeleteTreeSafely deletes, and
 * both report the entry that stopped them through a DeleteProblem. Open handles, the current
 * directory, read-only flags and links are put in their way. Which links may be removed is decided
 * by LinkKindForTag, tested as a plain table apart from the file system.
 */
#include "safe_delete.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "unix_link.h"

namespace {

// When known is FALSE the tag says nothing, and the entry has to count as not removable.
struct TagCase {
  BOOL known;
  DWORD tag;
  BOOL folder;
  LinkKind kind;
};

class LinkKindTest : public ::testing::TestWithParam<TagCase> {};

// A known tag is not enough: 0xA0000003 is removable, while 0x9000001A is known and still refused.
// An unknown tag is refused for files and folders alike.
TEST_P(LinkKindTest, OnlyLinksThatGoAloneAreRemovable) {
  EXPECT_EQ(LinkKindForTag(GetParam().known, GetParam().tag, GetParam().folder), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkKindTest,
    ::testing::Values(TagCase{TRUE, 0xA0000003, TRUE, kLinkRemovable},      // junction
                      TagCase{TRUE, 0xA000000C, TRUE, kLinkRemovable},      // folder symbolic link
                      TagCase{TRUE, 0xA000000C, FALSE, kLinkRemovable},     // file symbolic link
                      TagCase{TRUE, 0x80000013, FALSE, kLinkRemovable},     // a deduplicated file
                      TagCase{TRUE, 0x9000001A, TRUE, kLinkNotRemovable},   // a cloud folder with contents
                      TagCase{FALSE, 0, TRUE, kLinkNotRemovable},           // Wine's Unix link, or resolved elsewhere
                      TagCase{FALSE, 0, FALSE, kLinkNotRemovable}));

// The tree to delete is the folder Kestrelon in dir_. The canaries lie beside it, so whatever
// reaches them has left the tree.
class SafeDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSamplePayload(dir_.path());
    tree_ = dir_ / L"Kestrelon";
    MakeFolders(dir_ / L"canary\\inner");
    WriteFileText(dir_ / L"canary\\inner\\precious.txt", "keep me");
    MakeFolders(dir_ / L"empty canary");
  }
  // The deletion is expected to stop at a link, so the link is still there afterwards and is
  // removed before dir_ goes. Exists covers the tests that made none.
  void TearDown() override {
    for (const wchar_t* link : {L"Kestrelon\\resources\\linked", L"Kestrelon\\empty link"}) {
      if (Exists(dir_ / link)) RemoveUnixLink(dir_ / link);
    }
  }
  // A Unix link inside the tree, proven to lead where it should.
  void Link(const wchar_t* name, const wchar_t* to) {
    ASSERT_EQ(MakeUnixLink(tree_ + L"\\" + name, dir_ / to), "");
    ASSERT_TRUE(IsFolder(tree_ + L"\\" + name));
    // Equal snapshots prove something only when the target holds an entry: a link to some other
    // empty folder would match an empty target too.
    ASSERT_EQ(Snapshot(tree_ + L"\\" + name), Snapshot(dir_ / to)) << "the link does not lead to " << to;
  }
  TempDir dir_{L"delete"};
  std::wstring tree_;
  // Filled by the check and the deletion with the error code and the full path of the entry that
  // caused it.
  DeleteProblem problem_ = {};
};

TEST_F(SafeDeleteTest, AFreeTreeIsCheckedAndDeletedReadOnlyEntriesToo) {
  // Windows refuses to delete a read-only file or folder, so the deletion has to clear the flag on
  // its way.
  SetFileAttributesW((tree_ + L"\\quarlix.exe").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((tree_ + L"\\locales").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  TreeSnapshot before = Snapshot(tree_);
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(Snapshot(tree_), before);  // the check changes nothing
  EXPECT_EQ(DeleteTreeSafely(tree_.c_str(), &problem_), (DWORD)ERROR_SUCCESS);
  EXPECT_FALSE(Exists(tree_));
  // Nothing there: nothing to check or delete.
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), (DWORD)ERROR_SUCCESS);
  // A missing tree counts as success, so a deletion can be repeated after one that finished.
  EXPECT_EQ(DeleteTreeSafely(tree_.c_str(), &problem_), (DWORD)ERROR_SUCCESS);
}

// A read-only file with a second name outside the tree: its read-only flag
// is cleared to delete this name, and kept for the other.
TEST_F(SafeDeleteTest, AReadOnlyFileWithASecondNameKeepsItsFlagThere) {
  std::wstring inside = tree_ + L"\\quarlix.exe";
  std::wstring other = dir_ / L"canary\\second name.exe";
  ASSERT_TRUE(CreateHardLinkW(other.c_str(), inside.c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_READONLY));
  // The flag belongs to the file, not to a name: cleared through one name,
  // it is gone through the other.
  ASSERT_TRUE(SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(GetFileAttributesW(inside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the names do not share the file";
  // Set again, because the proof above cleared it for both names.
  ASSERT_TRUE(SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(DeleteTreeSafely(tree_.c_str(), &problem_), (DWORD)ERROR_SUCCESS);
  EXPECT_FALSE(Exists(tree_));
  // The flag cleared for the deletion must be put back on the file, or the surviving name would be
  // left writable.
  EXPECT_NE(GetFileAttributesW(other.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the other name lost its flag";
  EXPECT_NE(ReadFileBytes(other), "<missing>");
  // Cleared so that the read-only file does not hinder the removal of dir_.
  SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// How another handle holds the file: what it may do with it, and what it lets others do meanwhile.
struct HeldCase {
  const char* name;
  DWORD access;
  DWORD share;
};

class HeldFileTest : public SafeDeleteTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldFileTest, AnyOtherHandleShowsAndNothingIsDeleted) {
  std::wstring held_path = tree_ + L"\\resources\\nested\\deeper\\data.bin";
  HANDLE held = CreateFileW(held_path.c_str(), GetParam().access, GetParam().share, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  TreeSnapshot before = Snapshot(tree_);
  // Even the handle that shares everything must show: a check that merely asked for delete access
  // would be given it and miss that handle.
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(problem_.code, (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(std::wstring(problem_.path), held_path);
  EXPECT_EQ(Snapshot(tree_), before);
  CloseHandle(held);
  // The same tree passes once the handle is closed, so the handle alone was the obstacle.
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), (DWORD)ERROR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldFileTest,
    ::testing::Values(HeldCase{"ReadNoSharing", GENERIC_READ, 0},
                      HeldCase{"ReadSharingRead", GENERIC_READ, FILE_SHARE_READ},
                      // Deletable, but its name would stay until it is closed, and so would the folders.
                      HeldCase{"ReadSharingEverything", GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
                      HeldCase{"WriteSharingRead", GENERIC_WRITE, FILE_SHARE_READ}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows keeps a handle on a process's current directory that does not share deletion, so a
// folder can be blocked with no file in it open.
TEST_F(SafeDeleteTest, AProcessesCurrentDirectoryShows) {
  wchar_t saved[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW((tree_ + L"\\locales").c_str()));
  DWORD status = CheckTreeDeletable(tree_.c_str(), nullptr, &problem_);
  std::wstring blocked = problem_.path;
  // Restored early, as dir_ cannot be removed while the current directory lies inside it.
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(status, (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(blocked, tree_ + L"\\locales");
}

TEST_F(SafeDeleteTest, TheRenameOnlyFileNeedsOnlyToBeRenamable) {
  // A running program's file: it may be renamed, not written.
  std::wstring image = tree_ + L"\\uninstall.exe";
  HANDLE held = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), (DWORD)ERROR_SHARING_VIOLATION);
  // Naming the file as the second argument lowers the demand for this path: the handle that failed
  // the check above is now accepted, because it shares deletion, which a rename needs.
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), image.c_str(), &problem_), (DWORD)ERROR_SUCCESS);
  CloseHandle(held);
  // Held without delete sharing it cannot even be renamed.
  held = CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // A rename needs delete access, which a handle sharing only reading denies to others, so the
  // exception does not help here.
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), image.c_str(), &problem_), (DWORD)ERROR_SHARING_VIOLATION);
  CloseHandle(held);
}

TEST_F(SafeDeleteTest, ALinkThatCannotGoAloneStopsBothAndItsTargetIsNeverTouched) {
  Link(L"resources\\linked", L"canary");
  TreeSnapshot canary = Snapshot(dir_ / L"canary");
  EXPECT_EQ(CheckTreeDeletable(tree_.c_str(), nullptr, &problem_), kLinkNotRemovableError);
  EXPECT_EQ(std::wstring(problem_.path), tree_ + L"\\resources\\linked");
  // Called in spite of the failed check: the deletion must find the link by itself and not rely on
  // a check made before it.
  EXPECT_EQ(DeleteTreeSafely(tree_.c_str(), &problem_), kLinkNotRemovableError);
  EXPECT_EQ(std::wstring(problem_.path), tree_ + L"\\resources\\linked");
  EXPECT_EQ(Snapshot(dir_ / L"canary"), canary);
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\inner\\precious.txt"), "keep me");
  EXPECT_TRUE(Exists(tree_ + L"\\resources\\linked")) << "the link itself was touched";
}

TEST_F(SafeDeleteTest, ALinkToAnEmptyFolderLeavesThatFolder) {
  // Wine's RemoveDirectoryW on such a link removes the empty folder it leads to.
  WriteFileText(dir_ / L"empty canary\\probe.txt", "x");
  // Link compares snapshots, so the probe gives it something to compare. It is deleted afterwards,
  // because the case needs an empty target.
  Link(L"empty link", L"empty canary");
  DeleteFileW((dir_ / L"empty canary\\probe.txt").c_str());
  // The code does not matter here; what counts is that the deletion stops and the folder behind
  // the link is still there.
  EXPECT_NE(DeleteTreeSafely(tree_.c_str(), &problem_), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsFolder(dir_ / L"empty canary"));
}

TEST_F(SafeDeleteTest, TheRootAsALinkIsNeverEntered) {
  std::wstring root = dir_ / L"root link";
  ASSERT_EQ(MakeUnixLink(root, dir_ / L"canary"), "");
  ASSERT_EQ(ReadFileBytes(root + L"\\inner\\precious.txt"), "keep me");
  // The root is judged like an entry below it: being such a link is enough to stop both calls.
  EXPECT_EQ(CheckTreeDeletable(root.c_str(), nullptr, &problem_), kLinkNotRemovableError);
  EXPECT_EQ(DeleteTreeSafely(root.c_str(), &problem_), kLinkNotRemovableError);
  EXPECT_EQ(ReadFileBytes(dir_ / L"canary\\inner\\precious.txt"), "keep me");
  // TearDown knows only the two links inside the tree, so this one is removed here.
  RemoveUnixLink(root);
}

}  // namespace
