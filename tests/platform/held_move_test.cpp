// Opening a folder below a held one, one name at a time: a new handle that
// the caller closes, never the folder it began at, never through a link.
#include "held_move.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "handles.h"
#include "path_open.h"
#include "test_files.h"
#include "unix_link.h"

namespace {

class OpenInsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeFolders(dir_ / L"root\\a\\b");
    WriteFileText(dir_ / L"root\\a\\file", "a file");
    MakeFolders(dir_ / L"outside\\b");
    ASSERT_EQ(OpenFolderChecked((dir_ / L"root").c_str(), kMoveFolderRights, root_.out()), (DWORD)ERROR_SUCCESS);
  }
  void TearDown() override {
    if (Exists(dir_ / L"root\\linked")) RemoveUnixLink(dir_ / L"root\\linked");
  }
  DWORD Open(const wchar_t* relative, InsideOpen open) {
    return OpenInside(root_.get(), relative, wcslen(relative), open, inside_.out());
  }
  TempDir dir_{L"inside"};
  OwnedHandle root_, inside_;
};

TEST_F(OpenInsideTest, ReachesAFolderBelowAndHandsOnANewHandle) {
  ASSERT_EQ(Open(L"a\\b", kInsideExisting), (DWORD)ERROR_SUCCESS);
  ASSERT_NE(inside_.get(), (HANDLE)nullptr);
  EXPECT_NE(inside_.get(), root_.get());
  // The handle is the folder's: a name made through it lands there.
  OwnedHandle made;
  ASSERT_EQ(CreateFolderRelative({inside_.get(), L"c", 1}, kMoveFolderRights, nullptr, made.out()),
            (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsFolder(dir_ / L"root\\a\\b\\c"));
}

TEST_F(OpenInsideTest, MakesWhatIsMissingOnlyWhenAskedTo) {
  DWORD missing = Open(L"a\\new\\deeper", kInsideExisting);
  EXPECT_TRUE(missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) << missing;
  EXPECT_EQ(inside_.get(), (HANDLE)nullptr);
  EXPECT_FALSE(Exists(dir_ / L"root\\a\\new"));
  ASSERT_EQ(Open(L"a\\new\\deeper", kInsideCreate), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsFolder(dir_ / L"root\\a\\new\\deeper"));
}

TEST_F(OpenInsideTest, AnEmptyPathIsRefusedRatherThanGivingTheRootBack) {
  EXPECT_EQ(Open(L"", kInsideCreate), (DWORD)ERROR_INVALID_NAME);
  EXPECT_EQ(inside_.get(), (HANDLE)nullptr);
  // Whatever was handed out is let go: had it been the root, the root would
  // be closed now.
  inside_.reset();
  OwnedHandle made;
  EXPECT_EQ(CreateFolderRelative({root_.get(), L"still", 5}, kMoveFolderRights, nullptr, made.out()),
            (DWORD)ERROR_SUCCESS);
}

TEST_F(OpenInsideTest, AFileOrALinkOnTheWayIsRefused) {
  EXPECT_NE(Open(L"a\\file\\b", kInsideCreate), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(inside_.get(), (HANDLE)nullptr);
  ASSERT_EQ(MakeUnixLink(dir_ / L"root\\linked", dir_ / L"outside"), "");
  ASSERT_TRUE(IsFolder(dir_ / L"root\\linked\\b")) << "the link does not lead outside";
  EXPECT_EQ(Open(L"linked\\b", kInsideCreate), kLinkRootError);
  EXPECT_EQ(inside_.get(), (HANDLE)nullptr);
  EXPECT_EQ(Open(L"linked\\c", kInsideCreate), kLinkRootError);
  EXPECT_FALSE(Exists(dir_ / L"outside\\c")) << "a folder was made through the link";
}

}  // namespace
