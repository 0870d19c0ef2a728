#include "relaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Has(std::vector<std::wstring> arguments) {
  std::vector<wchar_t*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  return HasPayloadSwitch(static_cast<int>(argv.size()), argv.data()) != FALSE;
}

TEST(PayloadSwitch, FoundAsSubstringAfterTheProgramPath) {
  EXPECT_FALSE(Has({L"C:\\K\\uninstall.exe"}));
  EXPECT_TRUE(Has({L"C:\\K\\uninstall.exe", L"--payload"}));
  EXPECT_TRUE(Has({L"C:\\K\\uninstall.exe", L"x--payloadx"}));
  EXPECT_TRUE(Has({L"C:\\K\\uninstall.exe", L"--other", L"--payload"}));
  EXPECT_FALSE(Has({L"C:\\K\\uninstall.exe", L"--PAYLOAD"}));
  EXPECT_FALSE(Has({L"C:\\--payload\\uninstall.exe"}));
  EXPECT_FALSE(Has({L"C:\\--payload\\uninstall.exe", L"--pay load"}));
}

}  // namespace
