/*
 * Runs whole installations through InstallFixture and checks the result, the message boxes, the
 * progress positions, the file tree and the registry. A good run returns 1, shows no box and ends
 * at 100; a failed one returns 0, shows one box and puts progress back to 0. The payload and the
 * target path are examined before the target is cleared, so those failures leave existing files as
 * they were. The last tests call the helpers for error text, registry root and shell source list
 * directly.
 */
#include "install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install_fixture.h"
#include "install_scope.h"
#include "installed_location.h"

namespace {

// Compared character for character with the box text, so a change of wording has to be made in
// both places.
const wchar_t kClearingText[] =
    L"Clearing of target directory failed. Kestrelon is likely running or a file permission issue is occurring.\n"
    L"Check Task Manager's Processes tab for instances of quarlix.exe, close them and try again.";

using InstallationTest = InstallFixture;

TEST_F(InstallationTest, FreshTargetReceivesThePayload) {
  EXPECT_EQ(Install(target_), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
  EXPECT_EQ(progress_->positions(), (std::vector<int>{10, 50, 70, 85, 100}));
  // The payload itself is copied, not moved.
  EXPECT_EQ(Snapshot(payload_), SamplePayloadTree());
}

// stale.dll has no counterpart in the payload, so the tree comparison passes only if the target is
// emptied first; copying over the old files would leave it behind.
TEST_F(InstallationTest, EarlierInstallationIsReplaced) {
  MakeFolders(target_ + L"\\old");
  WriteFileText(target_ + L"\\quarlix.exe", "old version");
  WriteFileText(target_ + L"\\old\\stale.dll", "stale");
  EXPECT_EQ(Install(target_), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
}

TEST_F(InstallationTest, TargetWithTrailingBackslashWorks) {
  EXPECT_EQ(Install(target_ + L"\\"), 1);
  EXPECT_EQ(Snapshot(target_), SamplePayloadTree());
}

TEST_F(InstallationTest, FileInUseGivesTheClearingMessage) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\quarlix.exe", "running");
  // Sharing for reading but not for deletion makes Windows refuse to delete the file while this
  // handle is open, just as it would for a running program.
  HANDLE held = CreateFileW((target_ + L"\\quarlix.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int result = Install(target_);
  // Closed before the checks, because a failing ASSERT leaves the test at once and would keep the
  // file held.
  CloseHandle(held);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].text, kClearingText);
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_OK));
  EXPECT_EQ(progress_->positions().back(), 0);
  EXPECT_EQ(progress_->position(), 0);
  EXPECT_EQ(ReadFileBytes(target_ + L"\\quarlix.exe"), "running");
}

TEST_F(InstallationTest, MissingPayloadLeavesTheTargetUntouched) {
  MakeFolders(target_);
  WriteFileText(target_ + L"\\quarlix.exe", "installed");
  TreeSnapshot before = Snapshot(target_);
  RemoveTree(payload_);
  EXPECT_EQ(Install(target_), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Error");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  // The probe for the payload's program file leaves "path not found".
  EXPECT_EQ(boxes_[0].text, L"Error. Win32 error code is 3");
  EXPECT_EQ(Snapshot(target_), before);
  EXPECT_EQ(progress_->position(), 0);
}

// The payload folder exists but quarlix.exe does not, so the code is 2 (file not found) rather
// than the 3 (path not found) of a missing folder. The target must not even be created.
TEST_F(InstallationTest, PayloadWithoutProgramFileIsMissing) {
  DeleteFileW((payload_ + L"\\quarlix.exe").c_str());
  EXPECT_EQ(Install(target_), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, L"Error. Win32 error code is 2");
  EXPECT_FALSE(Exists(target_));
}

// A file stands where the target's parent folder would have to be, so the target cannot be
// created. The test checks the start of the message and leaves the error number open.
TEST_F(InstallationTest, FailedCopyShowsTheLastError) {
  WriteFileText(*dir_ / L"blocker", "a file where a folder would go");
  std::wstring target = *dir_ / L"blocker\\Target";
  EXPECT_EQ(Install(target), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Error");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes_[0].text.rfind(L"Error. Win32 error code is ", 0), 0u) << boxes_[0].text;
  EXPECT_EQ(progress_->position(), 0);
  EXPECT_EQ(ReadFileBytes(*dir_ / L"blocker"), "a file where a folder would go");
}

struct RefusedCase {
  const char* name;
  // A function rather than a string, because the temporary folder's path is known only when the
  // test runs. The lambdas in the table capture nothing, so they convert to this pointer type.
  std::wstring (*target)(const std::wstring& dir);
};

class RefusedTargetTest : public InstallFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTargetTest, IsRefusedAndNothingChanges) {
  // A canary beside and inside the places the cases point at.
  std::wstring canary = *dir_ / L"canary";
  MakeFolders(canary + L"\\inner");
  WriteFileText(canary + L"\\precious.txt", "keep me");
  WriteFileText(canary + L"\\inner\\more.txt", "keep me too");
  std::wstring target = GetParam().target(dir_->path());
  // Taken after the canary is written and over the whole temporary folder, so a change to the
  // canary, the payload or a newly made target would show up in the later comparison.
  TreeSnapshot before = Snapshot(dir_->path());
  EXPECT_EQ(Install(target), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, L"Kestrelon Setup");
  EXPECT_EQ(boxes_[0].style, static_cast<UINT>(MB_ICONERROR));
  EXPECT_NE(boxes_[0].text.find(L"Nothing has been changed"), std::wstring::npos) << boxes_[0].text;
  EXPECT_EQ(Snapshot(dir_->path()), before);
  EXPECT_EQ(progress_->position(), 0);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\KestrelonHTM"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\KestrelonHTM"));
}

// JustTooLong adds one backslash and 259 - d.size() letters to d, which makes 260 characters, one
// more than MAX_PATH leaves beside the terminator. ForeignFolder is an existing folder that holds
// files but no quarlix.exe, unlike the earlier installation that gets replaced. DotDot would end
// up in the canary once its dots are resolved.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTargetTest,
    ::testing::Values(
        RefusedCase{"Empty", [](const std::wstring&) { return std::wstring(); }},
        RefusedCase{"Relative", [](const std::wstring&) { return std::wstring(L"canary"); }},
        RefusedCase{"DriveRelative", [](const std::wstring&) { return std::wstring(L"C:canary"); }},
        RefusedCase{"DriveRoot", [](const std::wstring&) { return std::wstring(L"C:\\"); }},
        RefusedCase{"DotDot", [](const std::wstring& d) { return d + L"\\Target\\..\\canary"; }},
        RefusedCase{"ForeignFolder", [](const std::wstring& d) { return d + L"\\canary"; }},
        RefusedCase{"FileNotFolder", [](const std::wstring& d) { return d + L"\\canary\\precious.txt"; }},
        RefusedCase{"TooLong", [](const std::wstring& d) { return d + L"\\" + std::wstring(300, L'x'); }},
        RefusedCase{"JustTooLong",
                    [](const std::wstring& d) { return d + L"\\" + std::wstring(259 - d.size(), L'x'); }},
        RefusedCase{"Stream", [](const std::wstring& d) { return d + L"\\canary:stream"; }},
        RefusedCase{"Device", [](const std::wstring& d) { return d + L"\\canary\\NUL"; }}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The progress steps are the same as in a run with records, so skipping them is not visible in the
// positions. Without records the installation cannot be found afterwards either.
TEST_F(InstallationTest, NoRegistryWritesSkipsTheRecords) {
  EXPECT_EQ(Install(target_, 0, 0, /*no_registry=*/1), 1);
  EXPECT_EQ(progress_->positions(), (std::vector<int>{10, 50, 70, 85, 100}));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\KestrelonHTM"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\KestrelonHTM"));
  EXPECT_EQ(FindInstalledLocation(), nullptr);
}

TEST_F(InstallationTest, InstallationIsFoundAfterwards) {
  ASSERT_EQ(Install(target_), 1);
  // The caller owns the returned text and frees it from the process heap. It starts with a
  // quotation mark before the folder, so it is not a plain path.
  wchar_t* found = FindInstalledLocation();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::wstring(found), L"\"" + target_);
  HeapFree(GetProcessHeap(), 0, found);
}

TEST(FormatWin32Error, PrefixAndUnsignedDecimal) {
  const struct { DWORD code; const wchar_t* text; } cases[] = {
      {5, L"Error. Win32 error code is 5"},
      {0, L"Error. Win32 error code is 0"},
      {0x80070005u, L"Error. Win32 error code is 2147942405"},
      {0xFFFFFFFFu, L"Error. Win32 error code is 4294967295"}};
  for (const auto& c : cases) {
    // FormatWin32Error takes its number from the thread's last error, so no other call may come
    // between setting it and formatting.
    SetLastError(c.code);
    wchar_t* text = FormatWin32Error();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text), c.text);
    HeapFree(GetProcessHeap(), 0, text);
  }
}

// Below build 9200 the machine root is chosen even when the user root was asked for; from 9200 on,
// the requested root is kept. 9199 and 9200 pin both sides of the limit.
TEST(RegistrationRoot, MachineBelowBuild9200) {
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 2600), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 7601), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 9199), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 9200), HKEY_CURRENT_USER);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_CURRENT_USER, 19045), HKEY_CURRENT_USER);
  EXPECT_EQ(ChooseRegistrationRoot(HKEY_LOCAL_MACHINE, 19045), HKEY_LOCAL_MACHINE);
}

// The list ends with two nulls, and the explicit lengths make the comparison include them: 14
// characters plus 2 give 16, and the added "\*" makes 18. The last folder has 3 + 257 = 260
// characters; it is refused and the list is left empty.
TEST(PayloadSource, FolderBeforeVistaContentsAfter) {
  ShellList list;
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 5));
  EXPECT_EQ(std::wstring(list, 16), std::wstring(L"C:\\d\\Kestrelon\0\0", 16));
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 6));
  EXPECT_EQ(std::wstring(list, 18), std::wstring(L"C:\\d\\Kestrelon\\*\0\0", 18));
  ASSERT_TRUE(MakePayloadSource(list, L"C:\\d\\Kestrelon", 10));
  std::wstring long_folder = L"C:\\" + std::wstring(257, L'k');
  EXPECT_FALSE(MakePayloadSource(list, long_folder.c_str(), 6));
  EXPECT_EQ(list[0], L'\0');
}

}  // namespace
