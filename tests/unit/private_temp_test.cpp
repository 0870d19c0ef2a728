// The uninstaller's private folder under the temporary folder: a new name
// each try, made of the system's random bytes alone, and a folder that
// already stands there (another user's, made first) is never taken. The
// random bytes come from a fixed source here, so that a name can be taken
// before the run.
#include "private_temp.h"

#include <gtest/gtest.h>

#include <string>

#include "folder_security.h"
#include "security_fake.h"
#include "test_files.h"

namespace {

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { security_.random = {0x00}; }  // 00 01 02 ... in turn
  FakeSecurity security_;
  TempDir temp_{L"private"};
};

TEST_F(PrivateFolderTest, IsMadeUnderItsOwnNewName) {
  PathBuffer made;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(made), temp_ / L"Kestrelon-uninstall-0001020304050607");
  EXPECT_TRUE(IsFolder(made));
  EXPECT_TRUE(IsPrivateTempName(L"Kestrelon-uninstall-0001020304050607"));
  EXPECT_FALSE(IsPrivateTempName(L"Kestrelon-uninstall-000102030405060"));
  EXPECT_FALSE(IsPrivateTempName(L"Kestrelon-uninstall-00010203040506070"));
  EXPECT_FALSE(IsPrivateTempName(L"Kestrelon-uninstall"));
}

TEST_F(PrivateFolderTest, ANameTakenBeforeIsPassedOverAndLeftAsItWas) {
  std::wstring taken = temp_ / L"Kestrelon-uninstall-0001020304050607";
  MakeFolders(taken);
  WriteFileText(taken + L"\\uninstall.exe", "planted");
  TreeSnapshot before = Snapshot(taken);
  PathBuffer made;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(made), temp_ / L"Kestrelon-uninstall-08090a0b0c0d0e0f");
  EXPECT_EQ(Snapshot(taken), before);
}

TEST_F(PrivateFolderTest, EveryNameTakenIsAFailureNotAFolderToShare) {
  for (int i = 0; i < 4; ++i) {
    wchar_t name[64];
    swprintf(name, 64, L"Kestrelon-uninstall-%02x%02x%02x%02x%02x%02x%02x%02x", 8 * i, 8 * i + 1, 8 * i + 2,
             8 * i + 3, 8 * i + 4, 8 * i + 5, 8 * i + 6, 8 * i + 7);
    MakeFolders(temp_ / name);
  }
  TreeSnapshot before = Snapshot(temp_.path());
  PathBuffer made;
  EXPECT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// No random bytes, no name: a guessable one (the time, the process) would let
// another user make it first.
TEST_F(PrivateFolderTest, WithoutRandomBytesNoFolderIsMade) {
  security_.random_fails = true;
  TreeSnapshot before = Snapshot(temp_.path());
  PathBuffer made;
  EXPECT_NE(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_SUCCESS);
  EXPECT_GT(security_.random_calls, 0);
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

// For the user alone, and, in an elevated run, out of reach of the same
// user's programs that are not elevated.
TEST_F(PrivateFolderTest, IsTheUsersAloneAndLabeledWhenElevated) {
  wchar_t user[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(user, kSidTextCapacity));
  PathBuffer made;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_SUCCESS);
  security_.elevated = true;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), made), (DWORD)ERROR_SUCCESS);
  std::wstring list = std::wstring(L"D:P(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;SY)";
  ASSERT_EQ(security_.created.size(), 2u);
  EXPECT_EQ(security_.created[0], list);
  EXPECT_EQ(security_.created[1], list + L"S:(ML;OICI;NW;;;HI)");
}

}  // namespace
