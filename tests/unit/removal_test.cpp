// RunRemoval in process: a registry sandbox, an installation in a temporary
// folder, LOCALAPPDATA pointed at a folder of the test, boxes answered.
#include "removal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "message_box.h"
#include "msgbox_responder.h"
#include "registry_sandbox.h"
#include "test_files.h"

namespace {

const std::wstring kCommand = L"Software\\Clients\\StartMenuInternet\\Kestelon\\shell\\open\\command";
const wchar_t kDone[] = L"Kestrelon has been uninstalled.";
const wchar_t kFolderRemains[] = L"Unable to remove the Kestrelon directory.";

class RemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    installed_ = dir_ / L"Apps\\Kestrelon";
    MakeFolders(installed_ + L"\\locales");
    WriteFileText(installed_ + L"\\quarlix.exe", "browser");
    WriteFileText(installed_ + L"\\locales\\en-US.pak", "english");
    SetStringValue(HKEY_CURRENT_USER, kCommand, nullptr, L"\"" + installed_ + L"\\quarlix.exe\" --single-argument %1");
    local_ = dir_ / L"Local";
    MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
    WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "the user's");
    CreateKey(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon");
    GetEnvironmentVariableW(L"LOCALAPPDATA", saved_local_, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", local_.c_str());
    GetCurrentDirectoryW(MAX_PATH, saved_directory_);
    SetCurrentDirectoryW(dir_.path().c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryW(saved_directory_);
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved_local_[0] ? saved_local_ : nullptr);
    MessageBoxesSuppressed = 0;
  }
  // One removal: silent (options.silent) or answered with |answers|.
  int Remove(UninstallOptions options, std::vector<int> answers = {}) {
    if (options.silent) MessageBoxesSuppressed = 1;
    InProcessResponder responder(answers);
    int code = RunRemoval(options);
    MessageBoxesSuppressed = 0;
    texts_.clear();
    for (const RecordedBox& box : responder.boxes()) texts_.push_back(box.text);
    return code;
  }
  bool Registered() { return KeyExists(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet\\Kestelon"); }
  bool UserDataThere() { return Exists(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"); }

  RegistrySandbox sandbox_;
  TempDir dir_{L"removal"};
  std::wstring installed_, local_;
  wchar_t saved_local_[MAX_PATH] = {};
  wchar_t saved_directory_[MAX_PATH] = {};
  std::vector<std::wstring> texts_;
  UninstallOptions interactive_ = {1, 0, 0, nullptr};
  UninstallOptions silent_ = {1, 1, 0, nullptr};
};

TEST_F(RemovalTest, NothingRegisteredIsNoFailure) {
  DeleteTree(HKEY_CURRENT_USER, L"Software\\Clients\\StartMenuInternet\\Kestelon");
  EXPECT_EQ(Remove(interactive_), kRemovalDone);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_NE(texts_[0].find(L"could not be located"), std::wstring::npos);
  EXPECT_EQ(Remove(silent_), kRemovalDone);
  EXPECT_TRUE(texts_.empty());
  EXPECT_TRUE(Exists(installed_));
}

TEST_F(RemovalTest, DecliningChangesNothing) {
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(interactive_, {IDNO}), kRemovalDone);
  EXPECT_EQ(texts_, std::vector<std::wstring>{L"Would you like to uninstall Kestrelon?"});
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
}

TEST_F(RemovalTest, RemovesTheFolderTheRegistrationAndOnRequestTheUserData) {
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalDone);
  EXPECT_EQ(texts_.back(), kDone);
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(UserDataThere());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon"));
}

TEST_F(RemovalTest, SilentRemovalKeepsTheUserDataUnlessAsked) {
  EXPECT_EQ(Remove(silent_), kRemovalDone);
  EXPECT_TRUE(texts_.empty());
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Registered());
  EXPECT_TRUE(UserDataThere());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
}

TEST_F(RemovalTest, AFileInUseKeepsEverythingEvenTheUserData) {
  HANDLE held = HoldFile(installed_ + L"\\locales\\en-US.pak", FILE_SHARE_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenIsRefused(installed_ + L"\\locales\\en-US.pak", DELETE, kShareEverything)) << "the file is not held";
  TreeSnapshot before = Snapshot(dir_.path());
  int code = Remove(interactive_, {IDYES, IDNO});
  CloseHandle(held);
  EXPECT_EQ(code, kRemovalFailed);
  EXPECT_EQ(texts_.back(), kFolderRemains);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon\\BLBeacon"));
}

TEST_F(RemovalTest, AFolderThatIsNoInstallationIsRefusedWhole) {
  DeleteFileW((installed_ + L"\\quarlix.exe").c_str());
  TreeSnapshot before = Snapshot(dir_.path());
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalFailed);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_NE(texts_[0].find(L"it has no quarlix.exe at its top"), std::wstring::npos);
  EXPECT_EQ(Snapshot(dir_.path()), before);
  EXPECT_TRUE(Registered());
}

// LOCALAPPDATA that names no folder of ours: the user data folder is left
// alone, the rest of the removal is done (its keys included).
struct LocalCase {
  const char* name;
  const wchar_t* value;  // nullptr: not set
};

class BadLocalAppDataTest : public RemovalTest, public ::testing::WithParamInterface<LocalCase> {};

TEST_P(BadLocalAppDataTest, DeletesNoFolderAndStillRemoves) {
  // A "Kestrelon\User Data" below the current directory: what a relative
  // value would name.
  MakeFolders(dir_ / L"Kestrelon\\User Data");
  WriteFileText(dir_ / L"Kestrelon\\User Data\\canary.txt", "keep me");
  std::wstring value = GetParam().value != nullptr ? GetParam().value : L"";
  if (value == L"<long>") value = L"C:\\" + std::wstring(300, L'l');
  SetEnvironmentVariableW(L"LOCALAPPDATA", GetParam().value != nullptr ? value.c_str() : nullptr);
  EXPECT_EQ(Remove(interactive_, {IDYES, IDNO}), kRemovalDone);
  EXPECT_EQ(texts_.back(), kDone);
  EXPECT_EQ(ReadFileBytes(dir_ / L"Kestrelon\\User Data\\canary.txt"), "keep me");
  EXPECT_TRUE(UserDataThere());
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Kestrelon"));
}

INSTANTIATE_TEST_SUITE_P(Table, BadLocalAppDataTest,
                         ::testing::Values(LocalCase{"Unset", nullptr}, LocalCase{"Empty", L""},
                                           LocalCase{"Relative", L"."}, LocalCase{"DriveRelative", L"C:"},
                                           LocalCase{"DriveRoot", L"C:\\"}, LocalCase{"TooLong", L"<long>"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
