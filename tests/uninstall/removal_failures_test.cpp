// A removal whose step fails after the in-use check said yes: the first
// failure decides the exit code of either table, the message says what is
// left and how to finish, and the log names it.
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "removal_fixture.h"
#include "run_log.h"
#include "tree_walk.h"

namespace {

enum class Held { kUserDataFile, kWorkFolder, kShortcut };

struct FailingStepCase {
  const char* name;
  Held held;
  StandardExit kind;       // the standard table's code
  int legacy;              // the code without --standard-exit-codes
  const wchar_t* finish;   // how the message tells to finish
  bool registered_after;   // a stopped removal keeps its records for the next run
};

// Saves a shortcut at |link| that starts |program|.
bool SaveShortcut(const std::wstring& link, const std::wstring& program) {
  if (FAILED(CoInitialize(nullptr))) return false;
  IShellLinkW* shell_link = nullptr;
  IPersistFile* file = nullptr;
  bool saved = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                          reinterpret_cast<void**>(&shell_link))) &&
               SUCCEEDED(shell_link->SetPath(program.c_str())) &&
               SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
               SUCCEEDED(file->Save(link.c_str(), TRUE));
  if (file != nullptr) file->Release();
  if (shell_link != nullptr) shell_link->Release();
  CoUninitialize();
  return saved;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FailingStepTest : public RemovalTest, public ::testing::WithParamInterface<FailingStepCase> {
 protected:
  void TearDown() override {
    SetWalkListedHook(nullptr, nullptr);
    if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
    DeleteFileW(ShortcutFile(CSIDL_DESKTOPDIRECTORY).c_str());
    RemovalTest::TearDown();
  }
  // The moment: the set-aside is listed for its deletion, so every entry of
  // the installation has left its folder and the in-use check lies behind.
  static void HoldWhenSetAside(const wchar_t* folder, void* context) {
    auto* test = static_cast<FailingStepTest*>(context);
    std::wstring listed = folder;
    if (test->held_ != INVALID_HANDLE_VALUE || !EndsWith(listed, L"\\old") ||
        listed.find(L".Kestrelon-work") == std::wstring::npos || Exists(test->installed_ + L"\\quarlix.exe")) {
      return;
    }
    test->work_ = listed.substr(0, listed.size() - 4);
    test->held_ = test->Hold(GetParam().held);
  }
  HANDLE Hold(Held held) {
    switch (held) {
      case Held::kUserDataFile: return HoldFile(left_, FILE_SHARE_READ);
      case Held::kShortcut: return HoldFile(left_, FILE_SHARE_READ);
      case Held::kWorkFolder:
        left_ = work_;
        return HoldFolder(work_);
    }
    return INVALID_HANDLE_VALUE;
  }
  static HANDLE HoldFolder(const std::wstring& folder) {
    return CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }

  HANDLE held_ = INVALID_HANDLE_VALUE;
  std::wstring work_, left_;
};

TEST_P(FailingStepTest, TheFirstFailureDecidesAndTheMessageSaysHowToFinish) {
  const FailingStepCase& c = GetParam();
  bool user_data = c.held == Held::kUserDataFile;
  if (user_data) left_ = local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks";
  if (c.held == Held::kShortcut) {
    left_ = ShortcutFile(CSIDL_DESKTOPDIRECTORY);
    ASSERT_TRUE(SaveShortcut(left_, installed_ + L"\\quarlix.exe"));
  }
  std::wstring log = dir_ / L"removal.log";
  ASSERT_TRUE(StartRunLog(log.c_str(), L"test"));
  SetWalkListedHook(HoldWhenSetAside, this);
  int legacy = Remove(interactive_, {IDYES, user_data ? IDNO : IDYES});
  SetWalkListedHook(nullptr, nullptr);
  StartRunLog(nullptr, L"test");
  ASSERT_NE(held_, INVALID_HANDLE_VALUE) << "the entry was not held at the moment: the test would prove nothing";

  EXPECT_EQ(outcome_.kind, c.kind);
  EXPECT_EQ(outcome_.code, (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(legacy, c.legacy);
  bool done = c.legacy == kRemovalDone;
  ASSERT_FALSE(texts_.empty());
  EXPECT_EQ(texts_.back(), std::wstring(done ? kDone : kFolderRemains) + L"\n\"" + left_ + L"\"" + c.finish +
                               L" (Win32 error code 32)");
  EXPECT_EQ(Registered(), c.registered_after);
  EXPECT_FALSE(Exists(installed_ + L"\\quarlix.exe"));
  EXPECT_TRUE(Exists(left_)) << "what the message names as left is gone";
  EXPECT_TRUE(UserDataThere()) << "kept as chosen, or held";
  std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find(" | " + Narrow(left_) + " | code 32\r\n"), std::string::npos) << text;

  // Once the entry is free, what the message says finishes the removal.
  CloseHandle(held_);
  held_ = INVALID_HANDLE_VALUE;
  if (c.registered_after) {
    EXPECT_EQ(Remove(silent_), kRemovalDone);
    EXPECT_EQ(outcome_.kind, kExitSuccess);
  } else {
    ASSERT_TRUE(DeleteFileW(left_.c_str()));
  }
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(installed_));
  EXPECT_FALSE(Exists(work_));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingStepTest,
    ::testing::Values(
        FailingStepCase{"UserDataFileHeld", Held::kUserDataFile, kExitUserDataLeft, kRemovalDone,
                        L" could not be deleted: delete it once the browser is closed.", false},
        FailingStepCase{"WorkFolderHeld", Held::kWorkFolder, kExitRemovalStopped, kRemovalFailed,
                        L" could not be removed: run the uninstaller again to finish the removal.", true},
        FailingStepCase{"ShortcutHeld", Held::kShortcut, kExitRecordsLeft, kRemovalDone,
                        L" could not be deleted: delete it by hand.", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A record that stays (another program's key below the product's client)
// cannot be removed by an uninstaller that went with the folder: the message
// says what can.
TEST_F(RemovalTest, ARecordThatStaysIsToldWithAWayThatWorks) {
  CreateKey(HKEY_CURRENT_USER, std::wstring(kClientKeyPath) + L"\\Another Program's");
  ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, std::wstring(kClientKeyPath) + L"\\Another Program's"));
  EXPECT_EQ(Remove(interactive_, {IDYES, IDYES}), kRemovalDone);
  EXPECT_EQ(outcome_.kind, kExitRecordsLeft);
  EXPECT_FALSE(Exists(installed_ + L"\\uninstall.exe"));
  ASSERT_FALSE(texts_.empty());
  EXPECT_NE(texts_.back().find(L"the uninstaller went with the folder: install Kestrelon again and uninstall it"),
            std::wstring::npos)
      << Narrow(texts_.back());
  EXPECT_EQ(texts_.back().find(L"run the uninstaller again"), std::wstring::npos) << Narrow(texts_.back());
}

}  // namespace
