/*
 * Tests the creation of shortcuts and the installation of the emoji font by running the real steps
 * and reading back the links, files and registry values they leave. Failures come back in a
 * StepReport, which each test starts at zero and inspects by count, step name and error code. The
 * links and the font land in the machine's actual shell and Windows folders, so tests delete them
 * before and after; the font's registry record is read through a sandbox. The font step takes its
 * source from the current directory, which is therefore switched to a temporary folder before the
 * call and restored afterwards.
 */
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "emoji_font.h"
#include "link_reader.h"
#include "registry_sandbox.h"
#include "shortcuts.h"
#include "step_report.h"
#include "test_files.h"

namespace {

// The options of an installation into |path| for the scope |all_users|.
SetupOptions Options(const wchar_t* path, int ungoogled = 0, int classic = 0, int all_users = 0) {
  SetupOptions options = {};
  options.path = path;
  options.ungoogled = ungoogled;
  options.classic_theme = classic;
  options.all_users = all_users;
  return options;
}

// The buffer starts zeroed, so a lookup that writes nothing gives an empty string.
std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

// The parameter is 1 for the current user and 0 for all users, the reverse of the all_users
// option, which is why the test body flips it.
class ShortcutTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Shell links are COM objects, so COM stays initialized on this thread until TearDown.
    CoInitialize(nullptr);
    desktop_ = Folder(GetParam() ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Kestrelon.lnk";
    programs_ = Folder(GetParam() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS) + L"\\Kestrelon.lnk";
    DeleteFileW(desktop_.c_str());
    DeleteFileW(programs_.c_str());
  }
  void TearDown() override {
    DeleteFileW(desktop_.c_str());
    DeleteFileW(programs_.c_str());
    CoUninitialize();
  }
  std::wstring desktop_, programs_;
};

TEST_P(ShortcutTest, AllFourArgumentCombinations) {
  // Links are not deleted between cases, so from the second case on this also checks that an
  // existing link is overwritten with the new arguments.
  for (const LinkSwitchCase& c : kLinkSwitchCases) {
    StepReport report = {};
    CreateShortcuts(Options(L"C:\\Apps\\Kestrelon", c.ungoogled, c.classic, GetParam() ? 0 : 1), &report);
    EXPECT_EQ(report.count, 0);
    for (const std::wstring& file : {desktop_, programs_}) {
      LinkInfo link = ReadLink(file);
      ASSERT_TRUE(link.read) << std::string(file.begin(), file.end());
      EXPECT_EQ(link.path, L"C:\\Apps\\Kestrelon\\quarlix.exe");
      EXPECT_EQ(link.arguments, c.arguments);
      EXPECT_EQ(link.description, L"Kestrelon Web Browser");
      EXPECT_EQ(link.working_directory, L"");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scopes, ShortcutTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "CurrentUser" : "AllUsers");
                         });

TEST(Shortcuts, UnwritableFolderStillLeavesTheOther) {
  CoInitialize(nullptr);
  std::wstring desktop = Folder(CSIDL_DESKTOPDIRECTORY) + L"\\Kestrelon.lnk";
  std::wstring programs = Folder(CSIDL_PROGRAMS) + L"\\Kestrelon.lnk";
  DeleteFileW(programs.c_str());
  // A folder where the desktop shortcut file would go: that save fails.
  RemoveDirectoryW(desktop.c_str());
  // An earlier run may have left either a folder or a link under this name, and either would make
  // CreateDirectoryW fail. Each of the two deletes simply fails on the other kind.
  DeleteFileW(desktop.c_str());
  ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
  StepReport report = {};
  CreateShortcuts(Options(L"C:\\K"), &report);
  EXPECT_TRUE(IsFolder(desktop));
  EXPECT_TRUE(ReadLink(programs).read);
  ASSERT_EQ(report.count, 1);
  EXPECT_EQ(std::wstring(report.failures[0].step), L"shortcut");
  EXPECT_EQ(std::wstring(report.failures[0].detail), L"on the desktop");
  EXPECT_NE(report.failures[0].code, (DWORD)ERROR_SUCCESS);
  RemoveDirectoryW(desktop.c_str());
  DeleteFileW(programs.c_str());
  CoUninitialize();
}

TEST(Shortcuts, TargetThatWouldBeCutMakesNoShortcut) {
  CoInitialize(nullptr);
  std::wstring programs = Folder(CSIDL_PROGRAMS) + L"\\Kestrelon.lnk";
  DeleteFileW(programs.c_str());
  // The folder alone fits: 3 + 250 = 253 characters. With "\quarlix.exe" the target has 265, past
  // the 259 that MAX_PATH leaves beside the terminator.
  std::wstring target = L"C:\\" + std::wstring(250, L'k');
  StepReport report = {};
  CreateShortcuts(Options(target.c_str()), &report);
  EXPECT_FALSE(Exists(programs));
  ASSERT_EQ(report.count, 2);
  EXPECT_EQ(report.failures[0].code, (DWORD)ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(report.failures[1].code, (DWORD)ERROR_FILENAME_EXCED_RANGE);
  CoUninitialize();
}

class EmojiFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so the font step never runs without a working
    // sandbox.
    ASSERT_TRUE(sandbox_.ok());
    GetCurrentDirectoryW(MAX_PATH, saved_);
    SetCurrentDirectoryW(dir_.path().c_str());
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    font_place_ = std::wstring(windows) + L"\\Fonts\\NotoEmoji.ttf";
    // A font that is still loaded can keep its file from being deleted, so it is unloaded first.
    RemoveFontResourceW(font_place_.c_str());
    DeleteFileW(font_place_.c_str());
  }
  void TearDown() override {
    RemoveFontResourceW(font_place_.c_str());
    DeleteFileW(font_place_.c_str());
    // Must come before dir_ is destroyed, because Windows does not remove a folder that is a
    // process's current directory.
    SetCurrentDirectoryW(saved_);
  }
  // The value name has three spaces before "(TrueType)"; the lookup needs the exact name.
  RawValue FontValue() {
    return ReadRawValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                        L"Segoe UI Emoji   (TrueType)");
  }
  RegistrySandbox sandbox_;
  TempDir dir_{L"font"};
  wchar_t saved_[MAX_PATH] = {};
  std::wstring font_place_;
};

TEST_F(EmojiFontTest, FontIsMovedAndRegistered) {
  WriteFileText(dir_ / L"NotoEmoji.ttf", "font bytes");
  StepReport report = {};
  InstallEmojiFont(&report);
  EXPECT_EQ(report.count, 0);
  EXPECT_FALSE(Exists(dir_ / L"NotoEmoji.ttf"));
  EXPECT_EQ(ReadFileBytes(font_place_), "font bytes");
  RawValue value = FontValue();
  ASSERT_TRUE(value.found);
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  // 13 characters and the terminator, at two bytes each: 14 * 2 = 28.
  EXPECT_EQ(value.bytes, 28u);
  EXPECT_EQ(value.text, std::wstring(L"NotoEmoji.ttf") + L'\0');
}

TEST_F(EmojiFontTest, WithoutTheFileItIsReportedAndTheValueStillWritten) {
  StepReport report = {};
  InstallEmojiFont(&report);
  EXPECT_FALSE(Exists(font_place_));
  EXPECT_TRUE(FontValue().found);
  ASSERT_EQ(report.count, 1);
  EXPECT_EQ(std::wstring(report.failures[0].step), L"emoji font file");
  EXPECT_EQ(report.failures[0].code, (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(EmojiFontTest, SecondRunFindsTheFontInPlaceAndIsNoFailure) {
  WriteFileText(dir_ / L"NotoEmoji.ttf", "font bytes");
  StepReport first = {}, second = {};
  InstallEmojiFont(&first);
  InstallEmojiFont(&second);  // the file has gone from the current directory
  // A missing source counts as success when the font is already in place; with neither file
  // present, the test above expects ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(second.count, 0);
  EXPECT_EQ(ReadFileBytes(font_place_), "font bytes");
}

TEST_F(EmojiFontTest, ExistingFontIsReplaced) {
  WriteFileText(font_place_, "old font");
  WriteFileText(dir_ / L"NotoEmoji.ttf", "new font");
  StepReport report = {};
  InstallEmojiFont(&report);
  EXPECT_EQ(report.count, 0);
  EXPECT_EQ(ReadFileBytes(font_place_), "new font");
}

// Builds its own sandbox with machine-wide writes denied, so it repeats the fixture's directory
// switch and clean-up by hand.
TEST(EmojiFontDenied, RecordThatCannotBeWrittenIsReported) {
  RegistrySandbox sandbox(/*machine_denied=*/true);
  ASSERT_TRUE(sandbox.ok());
  HKEY probe = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"Software\\Probe", &probe), kSandboxDenied)
      << "the registry is not denied: the test would prove nothing";
  TempDir dir(L"font");
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(dir.path().c_str());
  WriteFileText(dir / L"NotoEmoji.ttf", "font bytes");
  StepReport report = {};
  InstallEmojiFont(&report);
  SetCurrentDirectoryW(saved);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring place = std::wstring(windows) + L"\\Fonts\\NotoEmoji.ttf";
  RemoveFontResourceW(place.c_str());
  DeleteFileW(place.c_str());
  // The Fonts key exists (the sandbox made it); opening it for writing is what is refused.
  bool named = false;
  // Searches all the failures, so the test depends neither on their order nor on this being the
  // only one.
  for (int i = 0; i < report.count; ++i) named |= std::wstring(report.failures[i].step) == L"emoji font record";
  EXPECT_TRUE(named);
}

}  // namespace
