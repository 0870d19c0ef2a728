// In-process installation fixture: a registry sandbox, a temp folder holding
// the sample payload as the current directory, a message-box responder and a
// recording progress bar.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbox_responder.h"
#include "registry_sandbox.h"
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

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Answers the next boxes with |answers|; the boxes of the last run are kept.
  int Install(const std::wstring& path, int emoji = 0, int shortcuts = 0, int no_registry = 0,
              int ungoogled = 0, int classic = 0, std::vector<int> answers = {});

  std::unique_ptr<RegistrySandbox> sandbox_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ProgressRecorder> progress_;
  std::vector<RecordedBox> boxes_;
  std::wstring payload_;
  std::wstring target_;
  wchar_t saved_directory_[MAX_PATH] = {};
  int saved_scope_ = 1;
};
