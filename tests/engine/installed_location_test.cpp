/*
 * Checks how an installed copy is found through the clients registered under StartMenuInternet.
 * Each lookup test registers clients in a sandboxed registry and then calls Find, which runs the
 * real lookup and frees its result. The lookup goes through the current user's clients, then the
 * machine's, then those of the 32-bit view, and takes the first one with a matching name and a
 * readable command. The command is cut at its last backslash and otherwise left alone, so a
 * leading quote stays in the result. The name match, the string check and the choice of registry
 * view are also tested directly.
 */
#include "installed_location.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "installation_builder.h"
#include "registry_sandbox.h"
#include "registry_view.h"

namespace {

const wchar_t kList[] = L"Software\\Clients\\StartMenuInternet";

class LookupTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no client is registered without a
  // working sandbox.
  void SetUp() override { ASSERT_TRUE(sandbox_.ok()); }

  // The null value name means the key's default value, which is where a shell command is kept.
  void Register(HKEY root, const std::wstring& name, const std::wstring& command) {
    SetStringValue(root, std::wstring(kList) + L"\\" + name + L"\\shell\\open\\command", nullptr, command);
  }
  // Stores the type and the byte count exactly as given, which allows wrong types and strings
  // without a terminator. The key is created first because RegOpenKeyExW opens only existing keys.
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
    // The caller owns the text and frees it from the process heap. Its block is always 520 bytes,
    // room for 259 characters and the terminator at two bytes each, however short the text is.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, found), 520u);
    std::wstring text(found);
    HeapFree(GetProcessHeap(), 0, found);
    return text;
  }

  RegistrySandbox sandbox_;
};

struct NameCase {
  const wchar_t* name;
  bool matches;
};

class MatchesProductNameTest : public ::testing::TestWithParam<NameCase> {};

// Either spelling, Kestelon or Kestrelon, may stand anywhere in the name. "Kestrel" fails because
// it contains neither of them whole.
TEST_P(MatchesProductNameTest, ExactCaseSensitiveSubstrings) {
  EXPECT_EQ(MatchesProductName(GetParam().name) != FALSE, GetParam().matches) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, MatchesProductNameTest,
                         ::testing::Values(NameCase{L"Kestelon", true}, NameCase{L"Kestrelon", true},
                                           NameCase{L"Kestrelon.ABCDEF", true}, NameCase{L"My Kestelon copy", true},
                                           NameCase{L"kestrelon", false}, NameCase{L"KESTELON", false},
                                           NameCase{L"Kestrel", false}, NameCase{L"Firefox", false}));

// One registration and what the lookup makes of its command.
struct CommandCase {
  const char* name;
  HKEY root;
  const wchar_t* client;
  const wchar_t* command;
  const wchar_t* found;  // "<none>" for nothing
};

// LookupTest is already a test fixture, so only the parameter interface is added to it.
class CommandTest : public LookupTest, public ::testing::WithParamInterface<CommandCase> {};

// The cut ignores quotes and arguments. For "C:\K\quarlix.exe" --profile=C:\p\x the last backslash
// is the one before x, so the program name and most of the argument stay in. A command without a
// backslash gives an empty text, which is a result and not the same as finding nothing.
TEST_P(CommandTest, IsCutAtItsLastBackslash) {
  Register(GetParam().root, GetParam().client, GetParam().command);
  EXPECT_EQ(Find(), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandTest,
    ::testing::Values(
        CommandCase{"Quoted", HKEY_LOCAL_MACHINE, L"Kestelon",
                    L"\"C:\\Apps\\Kestrelon\\quarlix.exe\" --single-argument %1", L"\"C:\\Apps\\Kestrelon"},
        CommandCase{"NoBackslashGivesEmptyText", HKEY_CURRENT_USER, L"Kestelon", L"quarlix.exe --single-argument %1",
                    L""},
        CommandCase{"BackslashInTheArgumentsCutsThere", HKEY_CURRENT_USER, L"Kestelon",
                    L"\"C:\\K\\quarlix.exe\" --profile=C:\\p\\x", L"\"C:\\K\\quarlix.exe\" --profile=C:\\p"},
        CommandCase{"UnquotedKeepsItsFirstCharacter", HKEY_CURRENT_USER, L"Kestelon",
                    L"C:\\Apps\\Kestrelon\\quarlix.exe", L"C:\\Apps\\Kestrelon"},
        CommandCase{"OtherClientName", HKEY_CURRENT_USER, L"Kestrelon.ABC", L"\"D:\\K\\quarlix.exe\"", L"\"D:\\K"},
        CommandCase{"OtherCaseIsNoMatch", HKEY_LOCAL_MACHINE, L"kestrelon", L"\"C:\\Wrong\\quarlix.exe\"",
                    L"<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, NothingRegisteredGivesNone) { EXPECT_EQ(Find(), L"<none>"); }

TEST_F(LookupTest, ListWithoutTheProductGivesNone) {
  Register(HKEY_LOCAL_MACHINE, L"Firefox", OpenCommandFor(L"C:\\Firefox"));
  EXPECT_EQ(Find(), L"<none>");
}

// The machine's client is registered first, so the result depends on the root and not on the order
// of writing.
TEST_F(LookupTest, CurrentUserWinsOverMachine) {
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", OpenCommandFor(L"C:\\Machine"));
  Register(HKEY_CURRENT_USER, L"Kestelon", OpenCommandFor(L"C:\\User"));
  EXPECT_EQ(Find(), L"\"C:\\User");
}

TEST_F(LookupTest, UnreadableUserCommandFallsBackToMachine) {
  // The client's name matches but it has no command key. That must not end the search, or the
  // machine's client would be missed.
  CreateKey(HKEY_CURRENT_USER, std::wstring(kList) + L"\\Kestelon");
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", OpenCommandFor(L"C:\\Machine"));
  EXPECT_EQ(Find(), L"\"C:\\Machine");
}

TEST_F(LookupTest, DecoysBeforeTheRealOneAreSkipped) {
  // The leading A sorts this name before Kestelon, and it contains the product name, so it passes
  // the name match. Removing its shell key then leaves a client without a command, which the
  // lookup has to step over within the same root.
  Register(HKEY_LOCAL_MACHINE, L"AKestrelonNoCommand", L"");
  DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kList) + L"\\AKestrelonNoCommand\\shell");
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", OpenCommandFor(L"D:\\K"));
  EXPECT_EQ(Find(), L"\"D:\\K");
}

TEST_F(LookupTest, CommandLengthLimitIs259Characters) {
  // 3 characters for the drive, 244 for the folder and 12 for the backslash and file name make
  // 259, which just fills the result buffer with its terminator. One more character must give
  // nothing, not a shortened path.
  std::wstring fits = L"C:\\" + std::wstring(244, L'f') + L"\\quarlix.exe";
  ASSERT_EQ(fits.size(), 259u);
  Register(HKEY_CURRENT_USER, L"Kestelon", fits);
  EXPECT_EQ(Find(), L"C:\\" + std::wstring(244, L'f'));
  Register(HKEY_CURRENT_USER, L"Kestelon", fits + L"x");
  EXPECT_EQ(Find(), L"<none>");
}

// All three names match and the two texts are complete with their terminators, so the value type
// alone rules them out. REG_EXPAND_SZ is refused too and its variable is not expanded.
TEST_F(LookupTest, NonStringValuesCountAsNoCommand) {
  DWORD number = 42;
  RegisterRaw(HKEY_CURRENT_USER, L"Kestelon", REG_DWORD, &number, 4);
  const wchar_t expandable[] = L"%ProgramFiles%\\K\\quarlix.exe";
  RegisterRaw(HKEY_CURRENT_USER, L"Kestrelon2", REG_EXPAND_SZ, expandable, sizeof(expandable));
  const wchar_t binary[] = L"C:\\B\\quarlix.exe";
  RegisterRaw(HKEY_CURRENT_USER, L"Kestrelon3", REG_BINARY, binary, sizeof(binary));
  EXPECT_EQ(Find(), L"<none>");
}

// Needs no sandbox, as the check works on a type, a buffer and a byte count. It tests the
// terminator rule directly, which a registry that adds missing terminators would hide.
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
  // The byte count leaves out the terminator, so the value is stored without one if the registry
  // layer keeps it as given.
  RegisterRaw(HKEY_CURRENT_USER, L"Kestelon", REG_SZ, text, sizeof(text) - sizeof(wchar_t));
  std::wstring found = Find();
  EXPECT_TRUE(found == L"<none>" || found == L"C:\\U") << std::string(found.begin(), found.end());
}

TEST_F(LookupTest, LookupChangesNothing) {
  Register(HKEY_CURRENT_USER, L"Kestelon", OpenCommandFor(L"C:\\U"));
  Find();
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, std::wstring(kList) + L"\\Kestelon\\shell\\open\\command", nullptr),
            OpenCommandFor(L"C:\\U"));
}

// A 32-bit build that wrote in its own registry view left its machine-wide
// client in the 32-bit view: it is still found, after the machine's, and
// counts as registered for all users.
TEST_F(LookupTest, TheClientOfThe32BitViewIsFoundLast) {
  // 64-bit Windows keeps the 32-bit view of HKEY_LOCAL_MACHINE\SOFTWARE under WOW6432Node, so the
  // test can write there by path.
  const std::wstring legacy = L"SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet\\Kestelon\\shell\\open\\command";
  SetStringValue(HKEY_LOCAL_MACHINE, legacy, nullptr, OpenCommandFor(L"C:\\Old"));
  EXPECT_EQ(Find(), L"\"C:\\Old");
  BOOL machine = FALSE;
  // The folder is given without the quote that Find returns in front of it, so the comparison has
  // to allow for a quoted command.
  EXPECT_TRUE(RegistrationNamesFolder(L"C:\\Old", &machine));
  EXPECT_TRUE(machine);
  EXPECT_FALSE(RegistrationNamesFolder(L"C:\\Other", &machine));
  // The old client is still registered, but the one in the machine's ordinary view now comes
  // before it.
  Register(HKEY_LOCAL_MACHINE, L"Kestelon", OpenCommandFor(L"C:\\Machine"));
  EXPECT_EQ(Find(), L"\"C:\\Machine");
}

// Only a 32-bit process on 64-bit Windows asks for the 64-bit view; the one
// this test runs in asks for it exactly when Windows says it is such a one.
TEST(RegistryView, The64BitViewOnlyUnderWow64) {
  EXPECT_EQ(RegistryViewFor(TRUE), (REGSAM)KEY_WOW64_64KEY);
  // Zero adds no view flag, so the process uses its default view.
  EXPECT_EQ(RegistryViewFor(FALSE), (REGSAM)0);
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(RegistryView(), RegistryViewFor(wow64));
}

}  // namespace
