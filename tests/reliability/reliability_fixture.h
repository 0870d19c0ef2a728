// The work folder of the reliability suite: setup, the uninstaller and the
// payload, with canary trees and user data beside them.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"

long long ChangedBytes(const TreeSnapshot& before, const TreeSnapshot& after);
std::string Differences(const TreeSnapshot& before, const TreeSnapshot& after);

class Reliability : public ProductTest {
 protected:
  void SetUp() override;

  // Everything outside the owned folder (relative to the work folder) that a
  // case might touch: the work folder byte for byte, and the top of the
  // special folders.
  TreeSnapshot Outside(const std::wstring& owned);
};
