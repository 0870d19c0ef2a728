#include "installed_location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "registry_sandbox.h"

namespace {

const wchar_t kList[] = L"Software\\Clients\\StartMenuInternet";

std::wstring Command(const std::wstring& folder) {
  return L"\"" + folder + L"\\quarlix.exe\" --single-argument %1";
}

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sandbox_.ok()); }

  void Register(HKEY root, const std::wstring& name, const std::wstring& command) {
    SetStringValue(root, std::wstring(kList) + L"\\" + name + L"\\shell\\open\\command", nullptr, command);
  }
  void RegisterRaw(HKEY root, const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
    std::wstring path = std::wstring(kList) + L"\\" + name + L"\\shell\\open\\command";
    CreateKey(root, path);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
  }
  // The found text, "<none>" for NULL.
  std::wstring Find() {
    wchar_t* found = FindInstalledLocation();
    if (found == nullptr) return L"<none>";
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, found), 520u);
    std::wstring text(found);
    HeapFree(GetProcessHeap(), 0, found);
    return text;
  }

  RegistrySandbox sandbox_;
};

TEST(MatchesProductName, ExactCaseSensitiveSubstrings) {
  EXPECT_TRUE(MatchesProductName(L"Kestelon"));
  EXPECT_TRUE(MatchesProductName(L"Kestrelon"));
  EXPECT_TRUE(MatchesProductName(L"Kestrelon.ABCDEF"));
  EXPECT_TRUE(MatchesProductName(L"My Kestelon copy"));
  EXPECT_FALSE(MatchesProductName(L"kestrelon"));
  EXPECT_FALSE(MatchesProductName(L"KESTELON"));
  EXPECT_FALSE(MatchesProductName(L"Kestrel"));
  EXPECT_FALSE(MatchesProductName(L"Firefox"));
}

TEST_F(LookupTest, NothingRegisteredGivesNone) { EXPECT_EQ(Find(), L"<none>"); }

TEST_F(LookupTest, ListWithoutTheProductGivesNone) {
  Register(HKEY_LOCAL_MACHINE, L"Firefox", Command(L"C:\\Firefox"));
  Register(HKEY_LOCAL_MACHINE, L"kestrelon", Command(L"C:\\Wrong"));
  EXPECT_EQ(Find(), L"<none>");
}

TEST_F(LookupTest, CutAtTheLastBackslash) {
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", Command(L"C:\\Apps\\Kestrelon"));
  EXPECT_EQ(Find(), L"\"C:\\Apps\\Kestrelon");
}

TEST_F(LookupTest, CurrentUserWinsOverMachine) {
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", Command(L"C:\\Machine"));
  Register(HKEY_CURRENT_USER, L"Kestelon", Command(L"C:\\User"));
  EXPECT_EQ(Find(), L"\"C:\\User");
}

TEST_F(LookupTest, UnreadableUserCommandFallsBackToMachine) {
  CreateKey(HKEY_CURRENT_USER, std::wstring(kList) + L"\\Kestelon");
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", Command(L"C:\\Machine"));
  EXPECT_EQ(Find(), L"\"C:\\Machine");
}

TEST_F(LookupTest, DecoysBeforeTheRealOneAreSkipped) {
  Register(HKEY_LOCAL_MACHINE, L"AKestrelonNoCommand", L"");
  DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kList) + L"\\AKestrelonNoCommand\\shell");
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", Command(L"D:\\K"));
  EXPECT_EQ(Find(), L"\"D:\\K");
}

TEST_F(LookupTest, CommandWithoutBackslashGivesEmptyText) {
  Register(HKEY_CURRENT_USER, L"Kestelon", L"quarlix.exe --single-argument %1");
  EXPECT_EQ(Find(), L"");
}

TEST_F(LookupTest, BackslashInTheArgumentsCutsThere) {
  Register(HKEY_CURRENT_USER, L"Kestelon", L"\"C:\\K\\quarlix.exe\" --profile=C:\\p\\x");
  EXPECT_EQ(Find(), L"\"C:\\K\\quarlix.exe\" --profile=C:\\p");
}

TEST_F(LookupTest, UnquotedCommandKeepsItsFirstCharacter) {
  Register(HKEY_CURRENT_USER, L"Kestelon", L"C:\\Apps\\Kestrelon\\quarlix.exe");
  EXPECT_EQ(Find(), L"C:\\Apps\\Kestrelon");
}

TEST_F(LookupTest, CommandLengthLimitIs259Characters) {
  std::wstring fits = L"C:\\" + std::wstring(244, L'f') + L"\\quarlix.exe";
  ASSERT_EQ(fits.size(), 259u);
  Register(HKEY_CURRENT_USER, L"Kestelon", fits);
  EXPECT_EQ(Find(), L"C:\\" + std::wstring(244, L'f'));
  Register(HKEY_CURRENT_USER, L"Kestelon", fits + L"x");
  EXPECT_EQ(Find(), L"<none>");
}

TEST_F(LookupTest, NonStringValuesCountAsNoCommand) {
  DWORD number = 42;
  RegisterRaw(HKEY_CURRENT_USER, L"Kestelon", REG_DWORD, &number, 4);
  const wchar_t expandable[] = L"%ProgramFiles%\\K\\quarlix.exe";
  RegisterRaw(HKEY_CURRENT_USER, L"Kestrelon2", REG_EXPAND_SZ, expandable, sizeof(expandable));
  const wchar_t binary[] = L"C:\\B\\quarlix.exe";
  RegisterRaw(HKEY_CURRENT_USER, L"Kestrelon3", REG_BINARY, binary, sizeof(binary));
  EXPECT_EQ(Find(), L"<none>");
}

TEST(WholeString, OnlyTerminatedEvenStrings) {
  const wchar_t text[] = L"C:\\U\\q.exe";  // 11 characters and the terminator
  EXPECT_TRUE(IsWholeString(REG_SZ, text, sizeof(text)));
  EXPECT_FALSE(IsWholeString(REG_SZ, text, sizeof(text) - sizeof(wchar_t)));  // no terminator
  EXPECT_FALSE(IsWholeString(REG_SZ, text, sizeof(text) - 1));                // odd byte count
  EXPECT_FALSE(IsWholeString(REG_SZ, text, 0));                               // nothing at all
  EXPECT_FALSE(IsWholeString(REG_EXPAND_SZ, text, sizeof(text)));
  EXPECT_FALSE(IsWholeString(REG_MULTI_SZ, text, sizeof(text)));
  EXPECT_FALSE(IsWholeString(REG_BINARY, text, sizeof(text)));
  EXPECT_TRUE(IsWholeString(REG_SZ, L"", sizeof(wchar_t)));
}

TEST_F(LookupTest, UnterminatedStringIsNeverReadCut) {
  // Some registry layers add the missing terminator; then the whole text is
  // read. Either way no cut or unterminated text comes back.
  const wchar_t text[] = L"C:\\U\\quarlix.exe";
  RegisterRaw(HKEY_CURRENT_USER, L"Kestelon", REG_SZ, text, sizeof(text) - sizeof(wchar_t));
  std::wstring found = Find();
  EXPECT_TRUE(found == L"<none>" || found == L"C:\\U") << std::string(found.begin(), found.end());
}

TEST_F(LookupTest, LookupChangesNothing) {
  Register(HKEY_CURRENT_USER, L"Kestelon", Command(L"C:\\U"));
  Find();
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, std::wstring(kList) + L"\\Kestelon\\shell\\open\\command", nullptr),
            Command(L"C:\\U"));
}

}  // namespace
