#include "path_guard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "test_files.h"

namespace {

struct ShapeCase {
  std::wstring path;
  PathVerdict verdict;
};

class PathShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(PathShapeTest, Verdict) {
  EXPECT_EQ(CheckPathShape(GetParam().path.c_str()), GetParam().verdict) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathShapeTest,
    ::testing::Values(
        ShapeCase{L"", kPathEmpty},
        ShapeCase{L"C:\\Program Files\\Kestrelon", kPathAccepted},
        ShapeCase{L"c:\\k", kPathAccepted},
        ShapeCase{L"C:\\Kestrelon\\", kPathAccepted},
        ShapeCase{L"\\\\server\\share\\Kestrelon", kPathAccepted},
        ShapeCase{L"C:\\", kPathRoot},
        ShapeCase{L"C:\\\\", kPathRoot},
        ShapeCase{L"\\\\server\\share", kPathRoot},
        ShapeCase{L"\\\\server\\share\\", kPathRoot},
        ShapeCase{L"\\\\server", kPathNotFull},
        ShapeCase{L"\\\\server\\", kPathNotFull},
        ShapeCase{L"\\\\?\\C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"\\\\.\\C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"Kestrelon", kPathNotFull},
        ShapeCase{L".\\Kestrelon", kPathNotFull},
        ShapeCase{L"\\Kestrelon", kPathNotFull},
        ShapeCase{L"C:Kestrelon", kPathNotFull},
        ShapeCase{L" C:\\Kestrelon", kPathNotFull},
        ShapeCase{L"C:\\a\\\\b", kPathNotFull},
        ShapeCase{L"C:/Kestrelon", kPathNotFull},
        ShapeCase{L"C:\\a/b", kPathBadCharacters},
        ShapeCase{L"C:\\Kestrelon:stream", kPathBadCharacters},
        ShapeCase{L"C:\\Kes*", kPathBadCharacters},
        ShapeCase{L"C:\\Kes\"trelon", kPathBadCharacters},
        ShapeCase{L"C:\\Kes\ttrelon", kPathBadCharacters},
        ShapeCase{L"C:\\a\\..\\Windows", kPathDotParts},
        ShapeCase{L"C:\\a\\.\\b", kPathDotParts},
        ShapeCase{L"C:\\..", kPathDotParts},
        ShapeCase{L"C:\\Kestrelon.", kPathDotParts},
        ShapeCase{L"C:\\Kestrelon \\x", kPathDotParts},
        ShapeCase{L"C:\\.hidden", kPathAccepted},
        ShapeCase{L"C:\\a\\NUL", kPathDeviceName},
        ShapeCase{L"C:\\con.txt", kPathDeviceName},
        ShapeCase{L"C:\\com1\\x", kPathDeviceName},
        ShapeCase{L"C:\\Lpt9", kPathDeviceName},
        ShapeCase{L"C:\\console", kPathAccepted},
        ShapeCase{L"C:\\com0", kPathAccepted},
        ShapeCase{L"C:\\Кестрелон\\ケストレロン", kPathAccepted}));

TEST(PathShape, LengthLimitIs259Characters) {
  std::wstring path = L"C:\\";
  path += std::wstring(256, L'k');
  ASSERT_EQ(path.size(), 259u);
  EXPECT_EQ(CheckPathShape(path.c_str()), kPathAccepted);
  EXPECT_EQ(CheckPathShape((path + L"k").c_str()), kPathTooLong);
  EXPECT_EQ(CheckPathShape((path + std::wstring(5000, L'k')).c_str()), kPathTooLong);
  EXPECT_EQ(CheckPathShape(nullptr), kPathEmpty);
}

class InstallTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSamplePayload(dir_.path());
    payload_ = dir_ / L"Kestrelon";
    target_ = dir_ / L"target";
  }
  TempDir dir_{L"guard"};
  std::wstring payload_, target_;
};

TEST_F(InstallTargetTest, MissingFolderIsAccepted) {
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, EmptyFolderIsAccepted) {
  MakeFolders(target_);
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, EarlierInstallationIsAccepted) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\uninstall.exe", "old");
  WriteFileText(target_ + L"\\user notes.txt", "anything else goes with it");
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
  DeleteFileW((target_ + L"\\uninstall.exe").c_str());
  WriteFileText(target_ + L"\\quarlix.exe", "old");
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, PartlyCopiedAttemptIsAccepted) {
  MakeFolders(target_ + L"\\resources\\nested");
  MakeFolders(target_ + L"\\locales");
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, TargetMustLeaveRoomForTheDeepestPayloadPath) {
  size_t deepest = DeepestRelativePath(payload_.c_str());
  // resources\<long name>.txt is the deepest entry of the sample payload.
  EXPECT_EQ(deepest, std::wstring(L"resources\\a file with a rather long name that still fits well below the limit "
                                  L"of the file system.txt").size());
  std::wstring fits = dir_.path() + L"\\";
  fits += std::wstring(259 - 1 - deepest - fits.size(), L'f');
  ASSERT_EQ(fits.size() + 1 + deepest, 259u);
  EXPECT_EQ(CheckInstallTarget(fits.c_str(), payload_.c_str()), kPathAccepted);
  EXPECT_EQ(CheckInstallTarget((fits + L"\\").c_str(), payload_.c_str()), kPathAccepted);
  EXPECT_EQ(CheckInstallTarget((fits + L"g").c_str(), payload_.c_str()), kPathNoRoomForPayload);
  EXPECT_EQ(DeepestRelativePath((dir_.path() + L"\\missing").c_str()), 0u);
}

TEST_F(InstallTargetTest, ForeignFolderIsRefused) {
  MakeFolders(target_ + L"\\locales");
  WriteFileText(target_ + L"\\thesis.docx", "years of work");
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathForeignFolder);
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), nullptr), kPathForeignFolder);
}

TEST_F(InstallTargetTest, FileIsRefused) {
  WriteFileText(target_, "a file");
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathIsFile);
}

TEST_F(InstallTargetTest, BadShapeIsRefusedBeforeAnyLook) {
  EXPECT_EQ(CheckInstallTarget(L"C:\\", payload_.c_str()), kPathRoot);
  EXPECT_EQ(CheckInstallTarget((target_ + L"\\..").c_str(), payload_.c_str()), kPathDotParts);
}

TEST_F(InstallTargetTest, RemovalNeedsTheProgramFiles) {
  EXPECT_EQ(CheckRemovalTarget(target_.c_str()), kPathAccepted);  // nothing there, nothing to delete
  MakeFolders(target_);
  EXPECT_EQ(CheckRemovalTarget(target_.c_str()), kPathNotInstallation);
  WriteFileText(target_ + L"\\quarlix.exe", "x");
  EXPECT_EQ(CheckRemovalTarget(target_.c_str()), kPathAccepted);
  EXPECT_EQ(CheckRemovalTarget((target_ + L"\\quarlix.exe").c_str()), kPathIsFile);
  EXPECT_EQ(CheckRemovalTarget(L"C:\\"), kPathRoot);
}

TEST(SpecialFolders, AreRefusedEvenWhenEmpty) {
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAM_FILES, CSIDL_PROFILE, CSIDL_WINDOWS, CSIDL_APPDATA,
                    CSIDL_PERSONAL, CSIDL_PROGRAMS}) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder), S_OK);
    std::wstring path(folder);
    EXPECT_TRUE(IsSpecialFolder(path.c_str())) << csidl;
    EXPECT_TRUE(IsSpecialFolder((path + L"\\").c_str())) << csidl;
    std::wstring upper = path;
    for (wchar_t& c : upper) c = towupper(c);
    EXPECT_TRUE(IsSpecialFolder(upper.c_str())) << csidl;
    EXPECT_FALSE(IsSpecialFolder((path + L"\\Kestrelon").c_str())) << csidl;
    EXPECT_EQ(CheckInstallTarget(path.c_str(), nullptr), kPathSpecialFolder) << csidl;
    EXPECT_EQ(CheckRemovalTarget(path.c_str()), kPathSpecialFolder) << csidl;
  }
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  EXPECT_TRUE(IsSpecialFolder(temp));
  EXPECT_FALSE(IsSpecialFolder(L"C:\\Apps"));
}

TEST(FormatRefusal, NamesTheFolderAndTheReason) {
  wchar_t text[512];
  FormatRefusal(text, 512, L"Lead ", L"C:\\", kPathRoot, L" Tail");
  EXPECT_EQ(std::wstring(text), L"Lead \"C:\\\": it is the root of a drive or share. Tail");
  for (int v = kPathEmpty; v <= kPathNoRoomForPayload; ++v) {
    EXPECT_GT(std::wstring(DescribeVerdict(static_cast<PathVerdict>(v))).size(), 8u) << v;
  }
}

}  // namespace
