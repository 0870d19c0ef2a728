// In-process installation fixture: a registry sandbox, a temp folder holding
// the sample payload as the current directory, a message-box responder and a
// recording progress bar.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install.h"
#include "installation_builder.h"
#include "installation_lock.h"
#include "msgbox_responder.h"
#include "registry_sandbox.h"
#include "held_move.h"
#include "test_files.h"

class ProgressRecorder {
 public:
  ProgressRecorder();   // creates a hidden progress bar and records PBM_SETPOS
  ~ProgressRecorder();
  HWND bar() const { return bar_; }
  const std::vector<int>& positions() const { return positions_; }
  int position() const;

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND parent_ = nullptr;
  HWND bar_ = nullptr;
  WNDPROC original_ = nullptr;
  std::vector<int> positions_;
};

// How an installation ended, as the tests compare it: the outcome's kind
// says which (and the fixture keeps the whole outcome).
enum InstallResult {
  kInstallFailed,       // nothing changed
  kInstallCompleted,    // installed, every chosen step worked
  kInstallStepsFailed,  // installed, a chosen step failed
};
InstallResult ResultOf(const RunOutcome& outcome);

// The plain work folder's path beside |target|.
inline std::wstring WorkFolderOf(const std::wstring& target) { return target + L".Kestrelon-work"; }

// A shell copy that fails with the shell's own code 124, through the seam:
// a run that gets as far as its copy shows that code.
inline ShellResult CopyFailsWith124(const wchar_t*, const wchar_t*) { return ShellResult{0x7C, FALSE, ERROR_FILE_NOT_FOUND}; }

// The names of the work and staging folders left beside |target| (none when
// a run cleaned up after itself).
std::vector<std::wstring> Leftovers(const std::wstring& target);

// The installation holds the sample payload and its list names exactly that.
inline void ExpectInstalled(const std::wstring& target) {
  EXPECT_EQ(FilesOf(target), SamplePayloadTree());
  EXPECT_EQ(ListedEntries(target), SizesOf(SamplePayloadTree()));
}

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs into |path| with the choices of |choices| (its path is not
  // used) and |seams_|, answering the boxes with |answers|; the boxes of the
  // last run are kept in |boxes_|.
  // |outcome_| keeps the outcome.
  InstallResult Install(const std::wstring& path, SetupOptions choices = SetupOptions(), std::vector<int> answers = {});
  // An earlier installation in |target_|: quarlix.exe, a few files and their
  // list, then |users_entries| (unlisted).
  void MakeEarlierInstallation(const TreeSnapshot& users_entries = {});

  std::unique_ptr<RegistrySandbox> sandbox_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ProgressRecorder> progress_;
  std::vector<RecordedBox> boxes_;
  // Called as each box of Install is shown, before it is answered.
  std::function<void(const RecordedBox&)> on_box_;
  RunOutcome outcome_ = Outcome(kExitCancelled);
  std::wstring payload_;
  std::wstring target_;
  InstallSeams seams_ = {kInstallationLockWaitMs, ShellCopyTree, RenameFolderInto};
  wchar_t saved_directory_[MAX_PATH] = {};
};
