#include "work_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace {

TEST(WorkFolder, PathIsTheTargetAndTheSuffix) {
  PathBuffer work;
  ASSERT_TRUE(MakeWorkFolderPath(L"C:\\Apps\\Kestrelon", work));
  EXPECT_EQ(std::wstring(work), L"C:\\Apps\\Kestrelon.Kestrelon-work");
  ASSERT_TRUE(MakeWorkFolderPath(L"C:\\Apps\\Kestrelon\\", work));
  EXPECT_EQ(std::wstring(work), L"C:\\Apps\\Kestrelon.Kestrelon-work") << "never inside the target";
  std::wstring longest = L"C:\\" + std::wstring(259 - 3 - 15, L'k');
  EXPECT_TRUE(MakeWorkFolderPath(longest.c_str(), work));
  EXPECT_FALSE(MakeWorkFolderPath((longest + L"k").c_str(), work));
  EXPECT_EQ(work[0], L'\0');
}

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeWorkFolderPath((dir_ / L"missing parent\\target").c_str(), work_)); }
  TempDir dir_{L"work"};
  PathBuffer work_;
};

TEST_F(WorkFolderTest, IsMadeWithItsParentsAndItsMarker) {
  ASSERT_EQ(CreateWorkFolder(work_), (DWORD)ERROR_SUCCESS);
  EXPECT_TRUE(IsOwnWorkFolder(work_));
  std::string marker = ReadFileBytes(std::wstring(work_) + L"\\owner.Kestrelon");
  EXPECT_EQ(marker.rfind("This folder belongs to Kestrelon setup", 0), 0u) << marker;
  EXPECT_EQ(CreateWorkFolder(work_), (DWORD)ERROR_ALREADY_EXISTS);
  MakeFolders(std::wstring(work_) + L"\\new\\anything");
  MakeFolders(std::wstring(work_) + L"\\old");
  EXPECT_TRUE(IsOwnWorkFolder(work_)) << "its own entries may hold anything";
}

TEST_F(WorkFolderTest, AFolderTheUserMadeIsNeverOurs) {
  EXPECT_FALSE(IsOwnWorkFolder(work_));  // nothing there
  MakeFolders(work_);
  EXPECT_FALSE(IsOwnWorkFolder(work_));  // no marker
  EXPECT_EQ(CreateWorkFolder(work_), (DWORD)ERROR_ALREADY_EXISTS);
  WriteFileText(std::wstring(work_) + L"\\owner.Kestrelon", "something else");
  EXPECT_FALSE(IsOwnWorkFolder(work_));  // another text
}

TEST_F(WorkFolderTest, AnythingElseBesideTheMarkerMakesItForeign) {
  ASSERT_EQ(CreateWorkFolder(work_), (DWORD)ERROR_SUCCESS);
  WriteFileText(std::wstring(work_) + L"\\thesis.docx", "the user's");
  EXPECT_FALSE(IsOwnWorkFolder(work_));
}

TEST_F(WorkFolderTest, AFileInItsPlaceIsRefused) {
  MakeFolders(dir_ / L"missing parent");
  WriteFileText(work_, "a file");
  EXPECT_EQ(CreateWorkFolder(work_), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(IsOwnWorkFolder(work_));
}

}  // namespace
