/*
 * Runs the installation inside the test process, against a registry sandbox and a temporary
 * folder, and records the boxes and progress it shows. SetUp prepares the payload, the current
 * directory and a real progress bar, Install makes one run and keeps its outcome and boxes, and
 * TearDown undoes the setup. The progress bar is handed over through the global
 * InstallProgressBar, so one fixture can be active at a time.
 */
#include "install_fixture.h"

#include <commctrl.h>

#include "install.h"
#include "progress.h"

namespace {
// The window procedure is static and finds its recorder here, so only one recorder may exist at a
// time.
ProgressRecorder* g_recorder = nullptr;
}

ProgressRecorder::ProgressRecorder() {
  // Registers the progress bar's window class; without it creating the bar could fail.
  INITCOMMONCONTROLSEX init = {sizeof(init), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&init);
  parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 10, 10, parent_, nullptr, nullptr, nullptr);
  g_recorder = this;
  // Puts Proc in front of the control's own procedure, which is kept so that the bar still works
  // as usual.
  original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(bar_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
}

ProgressRecorder::~ProgressRecorder() {
  // Cleared first, so messages sent while the windows are destroyed no longer reach this object.
  // The bar is a child and goes with its parent.
  g_recorder = nullptr;
  DestroyWindow(parent_);
}

int ProgressRecorder::position() const { return static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }

LRESULT CALLBACK ProgressRecorder::Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only positions set outright are recorded, in order and with repeats; other messages just pass
  // through.
  if (message == PBM_SETPOS && g_recorder) g_recorder->positions_.push_back(static_cast<int>(wparam));
  return CallWindowProcW(g_recorder ? g_recorder->original_ : DefWindowProcW, window, message, wparam, lparam);
}

void InstallFixture::SetUp() {
  sandbox_ = std::make_unique<RegistrySandbox>();
  // A failed ASSERT here also skips the test body, so no installation runs without a working
  // sandbox.
  ASSERT_TRUE(sandbox_->ok());
  dir_ = std::make_unique<TempDir>(L"install");
  MakeSamplePayload(dir_->path());
  payload_ = *dir_ / L"Kestrelon";
  target_ = *dir_ / L"Target";
  GetCurrentDirectoryW(MAX_PATH, saved_directory_);
  ASSERT_TRUE(SetCurrentDirectoryW(dir_->path().c_str()));
  progress_ = std::make_unique<ProgressRecorder>();
  InstallProgressBar = progress_->bar();
}

void InstallFixture::TearDown() {
  InstallProgressBar = nullptr;
  progress_.reset();
  // Windows does not remove a folder that is a process's current directory, so it is left before
  // the temporary folder is released.
  SetCurrentDirectoryW(saved_directory_);
  dir_.reset();
  sandbox_.reset();
}

// Folds the detailed outcome into three results: a bad target, a busy program or a cancelled run
// all give kInstallFailed.
InstallResult ResultOf(const RunOutcome& outcome) {
  if (outcome.kind == kExitSuccess) return kInstallCompleted;
  return outcome.kind == kExitStepFailed ? kInstallStepsFailed : kInstallFailed;
}

InstallResult InstallFixture::Install(const std::wstring& path, SetupOptions choices, std::vector<int> answers) {
  InProcessResponder responder(answers, on_box_);
  // Replaces any path in |choices|, which is a copy. The pointer stays valid because |path|
  // outlives the call below.
  choices.path = path.c_str();
  outcome_ = RunInstallationWith(nullptr, choices, seams_);
  // Copied before the responder goes out of scope at the end of this method.
  boxes_ = responder.boxes();
  return ResultOf(outcome_);
}

void InstallFixture::MakeEarlierInstallation(const TreeSnapshot& users_entries) {
  HandMadeInstallation earlier;
  // The contents are marked as old, so a test can tell a replaced file from a kept one, and
  // stale.dll from a file of the payload.
  earlier.files = {{L"old", "<dir>"}, {L"quarlix.exe", "old version"}, {L"old\\stale.dll", "stale"}};
  earlier.users_entries = users_entries;
  MakeInstallation(target_, earlier);
}

// Finds entries beside the target, not in it: for "C:\t\Target" those whose names begin with
// "Target.Kestrelon-". Names come back without their folder, and no match gives an empty list.
std::vector<std::wstring> Leftovers(const std::wstring& target) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((target + L".Kestrelon-*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.push_back(entry.cFileName);
  while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}
