// The uninstaller's private folder under the temporary folder: a new name
// each try, made of the system's random bytes alone, and a folder that
// already stands there (another user's, made first) is never taken. The
// random bytes come from a fixed source here, so that a name can be taken
// before the run.
#include "private_temp.h"

#include <gtest/gtest.h>

#include <string>

#include "folder_security.h"
#include "registry_sandbox.h"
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

// A restart deletion is left only where nobody else may create a name: in
// SYSTEM's temporary folder (Users may create folders there) a freed name
// could become a junction that the deletion at restart follows.
TEST_F(PrivateFolderTest, NoRestartDeletionWhereOthersMayCreateNames) {
  wchar_t sid[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(sid, kSidTextCapacity));
  security_.read_as = std::wstring(L"O:") + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  EXPECT_TRUE(RestartDeletionIsSafeIn(temp_.path().c_str())) << "the user's own temporary folder";
  // C:\Windows\Temp: Users may add folders and files.
  security_.read_as = L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x100006;;;BU)";
  EXPECT_FALSE(RestartDeletionIsSafeIn(temp_.path().c_str()));
}

// A killed run's private folder goes when it holds nothing but the copy,
// with the restart deletions that name it; one that holds anything else
// stays, and so do its.
TEST_F(PrivateFolderTest, AStaleOneGoesOnlyWithNothingButTheCopy) {
  RegistrySandbox sandbox;
  ASSERT_TRUE(sandbox.ok());
  wchar_t sid[kSidTextCapacity];
  ASSERT_TRUE(CurrentUserSidText(sid, kSidTextCapacity));
  security_.read_as = std::wstring(L"O:") + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
  std::wstring stale = temp_ / L"Kestrelon-uninstall-0001020304050607";
  std::wstring other = temp_ / L"Kestrelon-uninstall-08090a0b0c0d0e0f";
  for (const std::wstring& folder : {stale, other}) {
    MakeFolders(folder);
    WriteFileText(folder + L"\\uninstall.exe", "the copy");
  }
  WriteFileText(other + L"\\notes.txt", "someone's");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", &key),
            ERROR_SUCCESS);
  std::wstring list = L"\\??\\" + stale + L'\0' + L'\0' + L"\\??\\" + other + L'\0' + L'\0' + L'\0';
  ASSERT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(list.data()), (DWORD)(list.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  wchar_t saved_tmp[MAX_PATH] = L"", saved_temp[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"TMP", saved_tmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", saved_temp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp_.path().c_str());
  SetEnvironmentVariableW(L"TEMP", temp_.path().c_str());
  RemoveStalePrivateFolders();
  SetEnvironmentVariableW(L"TMP", saved_tmp[0] ? saved_tmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", saved_temp[0] ? saved_temp : nullptr);
  EXPECT_FALSE(Exists(stale));
  EXPECT_EQ(ReadFileBytes(other + L"\\notes.txt"), "someone's");
  EXPECT_TRUE(Exists(other + L"\\uninstall.exe"));
  DWORD type = 0, bytes = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  std::wstring left(bytes / sizeof(wchar_t), L'\0');
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(left.data()), &bytes);
  EXPECT_EQ(left, L"\\??\\" + other + L'\0' + L'\0' + L'\0');
  RegCloseKey(key);
}

// The system's list of deletions at restart loses what names a folder, and
// keeps every other entry, renames with their targets included.
TEST(RestartDeletions, ForgettingAFolderKeepsEveryOtherEntry) {
  RegistrySandbox sandbox;
  ASSERT_TRUE(sandbox.ok());
  const wchar_t session[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, session, &key), ERROR_SUCCESS);
  std::wstring folder = L"C:\\Temp\\Kestrelon-uninstall-0001020304050607";
  std::wstring other = L"\\??\\C:\\Temp\\Kestrelon-uninstall-0001020304050607x\\uninstall.exe";
  std::wstring rename_from = L"\\??\\C:\\Program Files\\Other\\a.dll", rename_to = L"!\\??\\C:\\Program Files\\Other\\b.dll";
  std::wstring list;
  for (const std::wstring& text : {L"\\??\\" + folder + L"\\uninstall.exe", std::wstring(), other, std::wstring(),
                                   L"\\??\\" + folder, std::wstring(), rename_from, rename_to}) {
    list += text;
    list += L'\0';
  }
  list += L'\0';
  ASSERT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(list.data()), (DWORD)(list.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  ForgetRestartDeletions(folder.c_str());
  auto read = [&]() {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
      return std::wstring(L"<none>");
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    return text;
  };
  std::wstring expected = other + L'\0' + L'\0' + rename_from + L'\0' + rename_to + L'\0' + L'\0';
  EXPECT_EQ(read(), expected);
  // The last entries gone: no value is left.
  ForgetRestartDeletions(L"C:\\Temp\\Kestrelon-uninstall-0001020304050607x");
  ForgetRestartDeletions(L"C:\\Program Files\\Other");
  EXPECT_EQ(read(), L"<none>");
  RegCloseKey(key);
}

}  // namespace
