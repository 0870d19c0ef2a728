#include "path_guard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "test_files.h"
#include "tree_walk.h"
#include "unix_link.h"
#include "work_folder.h"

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

// What stands at the target before the guard looks: one table row each.
struct FolderCase {
  const char* name;
  void (*make)(const std::wstring& target, const std::wstring& payload);
  PathVerdict install;  // CheckInstallTarget
  PathVerdict removal;  // CheckRemovalTarget
};

void Nothing(const std::wstring&, const std::wstring&) {}
void Empty(const std::wstring& target, const std::wstring&) { MakeFolders(target); }
void EarlierInstallation(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "old");
  WriteFileText(target + L"\\notes the user left.txt", "goes with the installation");
}
void ProgramFileInOtherCase(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\QUARLIX.EXE", "old");
}
void UninstallerOnly(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\uninstall.exe", "some program's uninstaller");
}
void OtherProgramsFolder(const std::wstring& target, const std::wstring&) {
  MakeFolders(target);
  WriteFileText(target + L"\\Uninstall.exe", "another installer's uninstaller");
  WriteFileText(target + L"\\editor.exe", "another program");
}
void UserFolderWithPayloadNames(const std::wstring& target, const std::wstring&) {
  // Only a "resources" folder, as the payload has one: the user's documents.
  MakeFolders(target + L"\\resources");
  WriteFileText(target + L"\\resources\\thesis.docx", "years of work");
}
void ProgramNameIsAFolder(const std::wstring& target, const std::wstring&) { MakeFolders(target + L"\\quarlix.exe"); }
void FileInPlace(const std::wstring& target, const std::wstring&) { WriteFileText(target, "a file"); }
void ForeignWorkFolderBeside(const std::wstring& target, const std::wstring&) {
  MakeFolders(target + L".Kestrelon-work");
  WriteFileText(target + L".Kestrelon-work\\mine.txt", "the user's");
}

class FolderVerdictTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    MakeSamplePayload(dir_.path());
    payload_ = dir_ / L"Kestrelon";
    target_ = dir_ / L"target";
    GetParam().make(target_, payload_);
  }
  TempDir dir_{L"guard"};
  std::wstring payload_, target_;
};

TEST_P(FolderVerdictTest, InstallAndRemoval) {
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), GetParam().install);
  EXPECT_EQ(CheckRemovalTarget(target_.c_str()), GetParam().removal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderVerdictTest,
    ::testing::Values(
        FolderCase{"Missing", Nothing, kPathAccepted, kPathAccepted},
        FolderCase{"Empty", Empty, kPathAccepted, kPathNotInstallation},
        FolderCase{"EarlierInstallation", EarlierInstallation, kPathAccepted, kPathAccepted},
        FolderCase{"ProgramFileInOtherCase", ProgramFileInOtherCase, kPathAccepted, kPathAccepted},
        FolderCase{"UninstallerOnly", UninstallerOnly, kPathForeignFolder, kPathNotInstallation},
        FolderCase{"OtherProgramsFolder", OtherProgramsFolder, kPathForeignFolder, kPathNotInstallation},
        FolderCase{"UserFolderWithPayloadNames", UserFolderWithPayloadNames, kPathForeignFolder,
                   kPathNotInstallation},
        FolderCase{"ProgramNameIsAFolder", ProgramNameIsAFolder, kPathForeignFolder, kPathNotInstallation},
        FolderCase{"File", FileInPlace, kPathIsFile, kPathIsFile},
        FolderCase{"ForeignWorkFolderBeside", ForeignWorkFolderBeside, kPathWorkFolderTaken, kPathAccepted}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(InstallTargetTest, LinkIsRefusedByBoth) {
  MakeFolders(dir_ / L"elsewhere");
  WriteFileText(dir_ / L"elsewhere\\canary.txt", "keep me");
  ASSERT_EQ(MakeUnixLink(target_, dir_ / L"elsewhere"), "");
  ASSERT_EQ(ReadFileBytes(target_ + L"\\canary.txt"), "keep me") << "the link does not lead to the canary";
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathIsLink);
  EXPECT_EQ(CheckRemovalTarget(target_.c_str()), kPathIsLink);
  ASSERT_EQ(RemoveUnixLink(target_), "");
}

TEST_F(InstallTargetTest, PayloadFolderItselfInsideOrHeldIsRefused) {
  std::wstring upper = payload_;
  for (wchar_t& c : upper) c = towupper(c);
  for (const std::wstring& path : {payload_, payload_ + L"\\", upper, payload_ + L"\\locales", dir_.path()}) {
    EXPECT_EQ(CheckInstallTarget(path.c_str(), payload_.c_str()), kPathHoldsPayload) << path;
  }
  // A sibling whose name only begins like the payload's is no overlap.
  EXPECT_EQ(CheckInstallTarget((payload_ + L"2").c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, WorkFolderOfOursBesideIsAccepted) {
  PathBuffer work;
  ASSERT_TRUE(MakeWorkFolderPath(target_.c_str(), work));
  ASSERT_EQ(CreateWorkFolder(work), (DWORD)ERROR_SUCCESS);
  EXPECT_EQ(CheckInstallTarget(target_.c_str(), payload_.c_str()), kPathAccepted);
}

TEST_F(InstallTargetTest, TargetMustLeaveRoomForTheDeepestPathBelowTheWorkFolder) {
  size_t deepest = 0;
  ASSERT_EQ(DeepestRelativePath(payload_.c_str(), &deepest), (DWORD)ERROR_SUCCESS);
  // resources\<long name>.txt is the deepest entry of the sample payload.
  EXPECT_EQ(deepest, std::wstring(L"resources\\a file with a rather long name that still fits well below the limit "
                                  L"of the file system.txt").size());
  // The payload is staged in target + ".Kestrelon-work\new\".
  const size_t overhead = std::wstring(L".Kestrelon-work\\new").size();
  ASSERT_EQ(WorkFolderOverhead(), overhead);
  std::wstring fits = dir_.path() + L"\\";
  fits += std::wstring(259 - overhead - 1 - deepest - fits.size(), L'f');
  ASSERT_EQ(fits.size() + overhead + 1 + deepest, 259u);
  EXPECT_EQ(CheckInstallTarget(fits.c_str(), payload_.c_str()), kPathAccepted);
  EXPECT_EQ(CheckInstallTarget((fits + L"\\").c_str(), payload_.c_str()), kPathAccepted);
  EXPECT_EQ(CheckInstallTarget((fits + L"g").c_str(), payload_.c_str()), kPathNoRoomForPayload);
}

TEST_F(InstallTargetTest, EarlierInstallationMustFitBelowTheWorkFolderToo) {
  // A short payload, and an earlier installation with a deep path of its own.
  TempDir short_dir(L"p");
  MakeFolders(short_dir / L"Kestrelon");
  WriteFileText(short_dir / L"Kestrelon\\quarlix.exe", "x");
  std::wstring target = dir_ / L"t";
  MakeFolders(target);
  WriteFileText(target + L"\\quarlix.exe", "old");
  const size_t room = 259 - target.size() - WorkFolderOverhead() - 1;
  std::wstring deep = target + L"\\" + std::wstring(room, L'd');
  WriteFileText(deep, "fits exactly");
  EXPECT_EQ(CheckInstallTarget(target.c_str(), (short_dir / L"Kestrelon").c_str()), kPathAccepted);
  DeleteFileW(deep.c_str());
  WriteFileText(deep + L"d", "one too long");
  EXPECT_EQ(CheckInstallTarget(target.c_str(), (short_dir / L"Kestrelon").c_str()), kPathNoRoomForPayload);
}

TEST_F(InstallTargetTest, BadShapeIsRefusedBeforeAnyLook) {
  EXPECT_EQ(CheckInstallTarget(L"C:\\", payload_.c_str()), kPathRoot);
  EXPECT_EQ(CheckInstallTarget((target_ + L"\\..").c_str(), payload_.c_str()), kPathDotParts);
  EXPECT_EQ(CheckRemovalTarget(L"C:\\"), kPathRoot);
  EXPECT_EQ(CheckRemovalTarget(nullptr), kPathEmpty);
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

struct TextCase {
  PathVerdict verdict;
  const wchar_t* text;
};

class VerdictTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(VerdictTextTest, IsTheReasonShown) {
  EXPECT_EQ(std::wstring(DescribeVerdict(GetParam().verdict)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerdictTextTest,
    ::testing::Values(
        TextCase{kPathAccepted, L"it can be used"},
        TextCase{kPathEmpty, L"no folder was given"},
        TextCase{kPathTooLong, L"the path is longer than 259 characters"},
        TextCase{kPathNotFull, L"it is not a full path such as C:\\Program Files\\Kestrelon"},
        TextCase{kPathBadCharacters, L"it holds characters that a folder name cannot hold"},
        TextCase{kPathRoot, L"it is the root of a drive or share"},
        TextCase{kPathDotParts, L"it holds \".\" or \"..\" parts, or a name ending in a dot or blank"},
        TextCase{kPathDeviceName, L"it names a device"},
        TextCase{kPathIsFile, L"it is a file, not a folder"},
        TextCase{kPathIsLink, L"it is a link to another folder"},
        TextCase{kPathSpecialFolder,
                 L"it is a folder of Windows or of the user, such as Program Files or the Desktop"},
        TextCase{kPathForeignFolder,
                 L"it is neither empty nor a Kestrelon installation (it has no quarlix.exe at its top), so its "
                 L"files may belong to someone else"},
        TextCase{kPathNotInstallation, L"it has no quarlix.exe at its top, so it is not a Kestrelon installation"},
        TextCase{kPathNoRoomForPayload,
                 L"the path is too long for the browser's files, whose paths below it would pass 259 characters"},
        TextCase{kPathHoldsPayload, L"it is, holds or lies inside the folder Kestrelon with the files to install"},
        TextCase{kPathWorkFolderTaken,
                 L"a folder of the same name followed by \".Kestrelon-work\" stands beside it, and setup did not "
                 L"make it"}));

TEST(FormatRefusal, NamesTheFolderAndTheReasonOrTellsItWasCut) {
  wchar_t text[512];
  EXPECT_EQ(FormatRefusal(text, 512, L"Lead ", L"C:\\", kPathRoot, L" Tail"), kBoundedOk);
  EXPECT_EQ(std::wstring(text), L"Lead \"C:\\\": it is the root of a drive or share. Tail");
  wchar_t small[12];
  EXPECT_EQ(FormatRefusal(small, 12, L"Lead ", L"C:\\", kPathRoot, L" Tail"), kBoundedTruncated);
  EXPECT_EQ(std::wstring(small), L"Lead \"C:\\\":");
}

}  // namespace
