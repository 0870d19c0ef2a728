// The work folder of the reliability suite: setup, the uninstaller and the
// payload, with canary trees beside them.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "process_runner.h"
#include "test_files.h"

std::wstring Special(int csidl);
std::wstring TempFolder();
std::string Narrow(const std::wstring& text);
long long ChangedBytes(const TreeSnapshot& before, const TreeSnapshot& after);
std::string Differences(const TreeSnapshot& before, const TreeSnapshot& after);

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Everything outside the owned folder (relative to the work folder) that a
  // case might touch: the work folder byte for byte, and the top of the
  // special folders.
  TreeSnapshot Outside(const std::wstring& owned);
  std::wstring PathArgument(const std::wstring& path);
  // A silent installation into |target| with |extra| options.
  RunResult Install(const std::wstring& target, const std::wstring& extra = L"");
  // The removal stage run from outside the install folder.
  RunResult Remove(std::vector<int> answers);

  TempDir dir_{L"rel"};
  std::wstring work_, setup_, uninstaller_;
};
