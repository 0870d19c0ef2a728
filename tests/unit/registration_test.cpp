#include "registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_sandbox.h"

namespace {

const std::wstring kClient = L"SOFTWARE\\Clients\\StartMenuInternet\\Kestelon";
const std::wstring kClass = L"Software\\Classes\\KestrelonHTM";
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon";

struct Expected {
  std::wstring key;
  const wchar_t* name;  // nullptr: the default value
  DWORD type;
  std::wstring text;    // for REG_SZ, without terminator
  DWORD dword;
};

// The records for a target folder |t|, as they must read back.
std::vector<Expected> ExpectedRecords(const std::wstring& t) {
  std::wstring q = L"\"";
  std::wstring exe = q + t + L"\\quarlix.exe" + q + L" ";
  std::vector<Expected> e = {
      {kClass, nullptr, REG_SZ, L"Kestrelon HTML Document", 0},
      {kClass + L"\\DefaultIcon", nullptr, REG_SZ, t + L"\\quarlix.exe,0", 0},
      {kClass + L"\\shell\\open\\command", nullptr, REG_SZ, exe + L"--single-argument %1", 0},
      {kClient, nullptr, REG_SZ, L"Kestrelon", 0},
      {kClient + L"\\shell\\open\\command", nullptr, REG_SZ, exe + L"--single-argument %1", 0},
      {kClient + L"\\DefaultIcon", nullptr, REG_SZ, t + L"\\quarlix.exe,0", 0},
      {kClient + L"\\Capabilities", L"ApplicationDescription", REG_SZ,
       L"Kestrelon is a web browser targetting legacy versions of Windows and has various other important "
       L"features.",
       0},
      {kClient + L"\\Capabilities", L"ApplicationIcon", REG_SZ, t + L"\\quarlix.exe,0", 0},
      {kClient + L"\\Capabilities", L"ApplicationName", REG_SZ, L"Kestrelon", 0},
      {kClient + L"\\Capabilities\\StartMenu", L"StartMenuInternet", REG_SZ, L"Kestelon", 0},
      {kClient + L"\\InstallInfo", L"HideIconsCommand", REG_SZ, exe + L"--hide-icons", 0},
      {kClient + L"\\InstallInfo", L"ShowIconsCommand", REG_SZ, exe + L"--show-icons", 0},
      {kClient + L"\\InstallInfo", L"ReinstallCommand", REG_SZ, exe + L"--make-default-browser", 0},
      {kClient + L"\\InstallInfo", L"IconsVisible", REG_DWORD, L"", 1},
      {kUninstall, L"DisplayIcon", REG_SZ, t + L"\\quarlix.exe", 0},
      {kUninstall, L"DisplayName", REG_SZ, L"Kestrelon", 0},
      {kUninstall, L"InstallLocation", REG_SZ, t, 0},
      {kUninstall, L"NoModify", REG_DWORD, L"", 1},
      {kUninstall, L"NoRepair", REG_DWORD, L"", 1},
      {kUninstall, L"EstimatedSize", REG_DWORD, L"", 250000},
      {kUninstall, L"DisplayVersion", REG_SZ, L"144.0.7559.247 R2", 0},
      {kUninstall, L"UninstallString", REG_SZ, t + L"\\uninstall.exe", 0},
  };
  for (const wchar_t* ext : {L".htm", L".html", L".pdf", L".shtml", L".svg", L".webp", L".xht", L".xhtml"})
    e.push_back({kClient + L"\\Capabilities\\FileAssociations", ext, REG_SZ, L"KestrelonHTM", 0});
  for (const wchar_t* scheme : {L"http", L"https", L"irc", L"mailto", L"mms", L"news", L"nntp", L"sms", L"smsto",
                                L"snews", L"tel", L"urn", L"webcal"})
    e.push_back({kClient + L"\\Capabilities\\URLAssociations", scheme, REG_SZ, L"KestrelonHTM", 0});
  return e;
}

void ExpectRecords(HKEY root, const std::wstring& target) {
  for (const Expected& e : ExpectedRecords(target)) {
    RawValue value = ReadRawValue(root, e.key, e.name);
    std::wstring where = e.key + L" : " + (e.name ? e.name : L"(default)");
    ASSERT_TRUE(value.found) << std::string(where.begin(), where.end());
    EXPECT_EQ(value.type, e.type);
    if (e.type == REG_DWORD) {
      EXPECT_EQ(value.bytes, 4u);
      EXPECT_EQ(value.dword, e.dword);
    } else {
      // Stored with exactly one terminator.
      EXPECT_EQ(value.bytes, (e.text.size() + 1) * sizeof(wchar_t));
      EXPECT_EQ(value.text, e.text + L'\0');
    }
  }
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.ok()); }
  RegistrySandbox sandbox_;
};

TEST_F(RegistrationTest, RecordsReadBackExactly) {
  WriteRegistration(L"C:\\Program Files\\Kestrelon", HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  ExpectRecords(HKEY_CURRENT_USER, L"C:\\Program Files\\Kestrelon");
  // The open command of the example: 61 characters.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kClient + L"\\shell\\open\\command", nullptr).size(), 61u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
}

TEST_F(RegistrationTest, RegisteredApplicationsOnlyWhenTheKeyExists) {
  WriteRegistration(L"C:\\K", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications"));
  CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications");
  WriteRegistration(L"C:\\K", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER);
  RawValue value = ReadRawValue(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon");
  ASSERT_TRUE(value.found);
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value.bytes, 114u);
  EXPECT_EQ(value.text, std::wstring(L"Software\\Clients\\StartMenuInternet\\Kestelon\\Capabilities") + L'\0');
  // Records 1 to 9 went to the registration root, record 10 to the scope root.
  ExpectRecords(HKEY_LOCAL_MACHINE, L"C:\\K");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications"));
}

TEST_F(RegistrationTest, SecondRunOverwritesTheFirst) {
  WriteRegistration(L"C:\\First", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE);
  WriteRegistration(L"D:\\Second", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE);
  ExpectRecords(HKEY_LOCAL_MACHINE, L"D:\\Second");
}

TEST_F(RegistrationTest, TrailingBackslashDoublesBeforeTheFileName) {
  WriteRegistration(L"C:\\K\\", HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstall, L"UninstallString"), L"C:\\K\\\\uninstall.exe");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstall, L"InstallLocation"), L"C:\\K\\");
}

TEST_F(RegistrationTest, LongTargetStillGivesWholeStrings) {
  std::wstring target = L"C:\\" + std::wstring(237, L'l');
  ASSERT_EQ(target.size(), 240u);
  WriteRegistration(target.c_str(), HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  ExpectRecords(HKEY_CURRENT_USER, target);
}

}  // namespace
