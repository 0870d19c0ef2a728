// RunRemoval in process: a registry sandbox, an installation in a temporary
// folder, the local application data (shell and LOCALAPPDATA) pointed at a
// folder of the test, boxes answered.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_texts.h"
#include "installation_builder.h"
#include "exit_codes.h"
#include "message_box.h"
#include "msgbox_responder.h"
#include "registry_sandbox.h"
#include "removal.h"
#include "outcome.h"
#include "test_files.h"

// Gives each test a fresh installation, registered for the current user, and runs removals against
// it. SetUp builds files and records, then points process-wide state (LOCALAPPDATA, the current
// directory) at the test's folder, and TearDown puts both back. Between them a test may call
// Remove more than once; each call replaces outcome_ and texts_. A derived fixture that overrides
// SetUp or TearDown has to call the one here too.
inline const std::wstring kCommand = kOpenCommandPath;

inline UninstallOptions Options(int silent, int delete_user_data = 0, const std::wstring& folder = L"") {
  UninstallOptions options;
  // Fields not set below, such as the first_stage handles, have to be null rather than whatever
  // the stack held.
  ZeroMemory(&options, sizeof(options));
  options.payload = 1;
  options.silent = silent;
  options.delete_user_data = delete_user_data;
  wcscpy_s(options.folder, folder.c_str());
  return options;
}

class RemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    installed_ = dir_ / L"Apps\\Kestrelon";
    HandMadeInstallation installation;
    installation.files = {{L"locales", "<dir>"}, {L"quarlix.exe", "browser"}, {L"locales\\en-US.pak", "english"}};
    installation.registered_in = HKEY_CURRENT_USER;
    MakeInstallation(installed_, installation);
    local_ = dir_ / L"Local";
    MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
    WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "the user's");
    CreateKey(HKEY_CURRENT_USER, kBeaconKeyPath);
    RedirectLocalAppData(local_);
    // Saved before it is replaced, or TearDown would restore the test's own folder.
    GetEnvironmentVariableW(L"LOCALAPPDATA", saved_local_, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", local_.c_str());
    GetCurrentDirectoryW(MAX_PATH, saved_directory_);
    SetCurrentDirectoryW(dir_.path().c_str());
  }
  void TearDown() override {
    // Windows does not delete a process's current directory, so leave it before dir_ is destroyed.
    SetCurrentDirectoryW(saved_directory_);
    // An empty saved value means the variable was not set; nullptr removes it again.
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved_local_[0] ? saved_local_ : nullptr);
    MessageBoxesSuppressed = 0;
  }
  // One removal: silent (options.silent) or answered with |answers|. The
  // exit code without the standard table; |outcome_| keeps the outcome.
  int Remove(UninstallOptions options, std::vector<int> answers = {}) {
    if (options.silent) MessageBoxesSuppressed = 1;
    InProcessResponder responder(answers);
    outcome_ = RunRemoval(options);
    // Reset at once, so that an interactive run after a silent one shows its boxes.
    MessageBoxesSuppressed = 0;
    texts_.clear();
    for (const RecordedBox& box : responder.boxes()) texts_.push_back(box.text);
    // Different outcomes can share a code here: kExitUserDataLeft and kExitRecordsLeft both give
    // kRemovalDone, so check outcome_.kind to tell them apart.
    return UninstallExitCode(outcome_, FALSE, FALSE);
  }
  bool Registered() { return KeyExists(HKEY_CURRENT_USER, kClientKeyPath); }
  bool UserDataThere() { return Exists(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks"); }

  RegistrySandbox sandbox_;
  TempDir dir_{L"removal"};
  std::wstring installed_, local_;
  wchar_t saved_local_[MAX_PATH] = {};
  wchar_t saved_directory_[MAX_PATH] = {};
  std::vector<std::wstring> texts_;
  RunOutcome outcome_ = Outcome(kExitCancelled);
  UninstallOptions interactive_ = Options(0);
  UninstallOptions silent_ = Options(1);
};
