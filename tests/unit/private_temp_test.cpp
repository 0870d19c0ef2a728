// The uninstaller's private folder under the temporary folder: a new name
// each try, and a folder that already stands there (another user's, made
// first) is never taken. The digits come from a fixed source here, so that a
// name can be taken before the run.
#include "private_temp.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace {

// Gives "00000000", "00000001"... : the first name is 0000000000000001.
int counter = 0;
void CountingSuffix(wchar_t* out) {
  swprintf(out, 9, L"%08x", counter++);
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { counter = 0; }
  TempDir temp_{L"private"};
};

TEST_F(PrivateFolderTest, IsMadeUnderItsOwnNewName) {
  PathBuffer made;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), CountingSuffix, made), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(made), temp_ / L"Kestrelon-uninstall-0000000000000001");
  EXPECT_TRUE(IsFolder(made));
  EXPECT_TRUE(IsPrivateTempName(L"Kestrelon-uninstall-0000000000000001"));
}

TEST_F(PrivateFolderTest, ANameTakenBeforeIsPassedOverAndLeftAsItWas) {
  std::wstring taken = temp_ / L"Kestrelon-uninstall-0000000000000001";
  MakeFolders(taken);
  WriteFileText(taken + L"\\uninstall.exe", "planted");
  TreeSnapshot before = Snapshot(taken);
  PathBuffer made;
  ASSERT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), CountingSuffix, made), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(made), temp_ / L"Kestrelon-uninstall-0000000200000003");
  EXPECT_EQ(Snapshot(taken), before);
}

TEST_F(PrivateFolderTest, EveryNameTakenIsAFailureNotAFolderToShare) {
  for (int i = 0; i < 16; i += 2) {
    wchar_t name[64];
    swprintf(name, 64, L"Kestrelon-uninstall-%08x%08x", i, i + 1);
    MakeFolders(temp_ / name);
  }
  TreeSnapshot before = Snapshot(temp_.path());
  PathBuffer made;
  EXPECT_EQ(CreatePrivateFolderIn(temp_.path().c_str(), CountingSuffix, made), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Snapshot(temp_.path()), before);
}

}  // namespace
