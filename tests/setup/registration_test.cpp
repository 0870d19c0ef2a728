/*
 * Runs WriteRegistration against a registry sandbox and checks which values, types and byte counts
 * it leaves, and what it reports when it can't write them. The target folder goes through
 * ExpectedRecords to give the wanted values, and ExpectRecords looks each of them up under one
 * root. The round trip works on snapshots instead: before writing, after writing and after a
 * removal, compared by name. The last fixture denies HKEY_LOCAL_MACHINE and follows the failure
 * from the StepReport into the text the user is shown. Each fixture holds its own sandbox, which
 * has to be ok before a test touches the registry.
 */
#include "registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bounded_string.h"
#include "prior_registration.h"
#include "registry_sandbox.h"
#include "setup_messages.h"
#include "step_report.h"
#include "test_names.h"

namespace {

// Held as std::wstring, so that subkeys can be appended with +.
const std::wstring kClient = kClientKeyPath;
const std::wstring kClass = kDocumentClassPath;
const std::wstring kUninstall = kUninstallEntryPath;

// One value that must be in the registry. The type decides which of the last two fields counts:
// text for REG_SZ, dword for REG_DWORD. The other is filler and is not compared.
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
  // Ends in a space, so that a switch can be appended directly: for C:\K it gives
  // "C:\K\quarlix.exe" in quotes, a space, then --hide-icons.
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
      {kUninstall, L"UninstallString", REG_SZ, q + t + L"\\uninstall.exe" + q, 0},
      {kUninstall, L"QuietUninstallString", REG_SZ, q + t + L"\\uninstall.exe" + q + L" --silent --standard-exit-codes", 0},
  };
  // Each extension is a value name, and its data names the document class, the last part of
  // kDocumentClassPath. A renamed class has to change here and in the schemes below as well.
  for (const wchar_t* ext : {L".htm", L".html", L".pdf", L".shtml", L".svg", L".webp", L".xht", L".xhtml"})
    e.push_back({kClient + L"\\Capabilities\\FileAssociations", ext, REG_SZ, L"KestrelonHTM", 0});
  for (const wchar_t* scheme : {L"http", L"https", L"irc", L"mailto", L"mms", L"news", L"nntp", L"sms", L"smsto",
                                L"snews", L"tel", L"urn", L"webcal"})
    e.push_back({kClient + L"\\Capabilities\\URLAssociations", scheme, REG_SZ, L"KestrelonHTM", 0});
  // The RegisteredApplications value is left out: it goes to the scope root, and just when that
  // key already exists, so it has a test of its own.
  return e;
}

// Expects all the listed records under the one root. Values outside the list are not looked for.
void ExpectRecords(HKEY root, const std::wstring& target) {
  for (const Expected& e : ExpectedRecords(target)) {
    RawValue value = ReadRawValue(root, e.key, e.name);
    std::wstring where = e.key + L" : " + (e.name ? e.name : L"(default)");
    // A missing value ends this helper, since nothing read from it would mean anything, but the
    // calling test goes on after the call.
    ASSERT_TRUE(value.found) << std::string(where.begin(), where.end());
    EXPECT_EQ(value.type, e.type);
    if (e.type == REG_DWORD) {
      EXPECT_EQ(value.bytes, 4u);
      EXPECT_EQ(value.dword, e.dword);
    } else {
      // Stored with exactly one terminator.
      EXPECT_EQ(value.bytes, (e.text.size() + 1) * sizeof(wchar_t));
      // ReadRawValue keeps the stored terminator in its text, so the expected string needs one
      // too. ReadString, used further down, gives the text without it.
      EXPECT_EQ(value.text, e.text + L'\0');
    }
  }
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    // The count alone is reset. The tests therefore assert the count before they read an entry of
    // failures.
    report_.count = 0;
  }
  // The first root takes the class, client and uninstall records, the second the
  // RegisteredApplications value. Tests pass different roots to tell the two apart.
  void Write(const std::wstring& target, HKEY registration_root, HKEY scope_root) {
    WriteRegistration(target.c_str(), registration_root, scope_root, &report_);
  }
  RegistrySandbox sandbox_;
  StepReport report_;
};

TEST_F(RegistrationTest, RecordsReadBackExactly) {
  Write(L"C:\\Program Files\\Kestrelon", HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  EXPECT_EQ(report_.count, 0);
  // 26 characters of folder, 12 of \quarlix.exe, 2 quotes, a space and 20 of switch and %1 make
  // the 61 below.
  ExpectRecords(HKEY_CURRENT_USER, L"C:\\Program Files\\Kestrelon");
  // The open command of the example: 61 characters.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kClient + L"\\shell\\open\\command", nullptr).size(), 61u);
  // Quoted: 42 characters and the terminator, 86 bytes; the quiet one 31 more characters.
  EXPECT_EQ(ReadRawValue(HKEY_CURRENT_USER, kUninstall, L"UninstallString").bytes, 86u);
  // 42 + 31 characters and the terminator are 74, at two bytes each 148.
  EXPECT_EQ(ReadRawValue(HKEY_CURRENT_USER, kUninstall, L"QuietUninstallString").bytes, 148u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClient));
}

TEST_F(RegistrationTest, RegisteredApplicationsOnlyWhenTheKeyExists) {
  // The roots differ on purpose: a value that went to the wrong one would show.
  Write(L"C:\\K", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER);
  EXPECT_EQ(report_.count, 0) << "an absent list is no failure";
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications"));
  CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications");
  Write(L"C:\\K", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER);
  EXPECT_EQ(report_.count, 0);
  RawValue value = ReadRawValue(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon");
  ASSERT_TRUE(value.found);
  EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
  // 56 characters and the terminator, two bytes each.
  EXPECT_EQ(value.bytes, 114u);
  EXPECT_EQ(value.text, std::wstring(L"Software\\Clients\\StartMenuInternet\\Kestelon\\Capabilities") + L'\0');
  // Records 1 to 9 went to the registration root, record 10 to the scope root.
  ExpectRecords(HKEY_LOCAL_MACHINE, L"C:\\K");
  // The registration root gets no list either, although the other records went there.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications"));
}

// Nothing is removed between the two writes, so each value that named the first folder has to be
// replaced in place.
TEST_F(RegistrationTest, SecondRunOverwritesTheFirst) {
  Write(L"C:\\First", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE);
  Write(L"D:\\Second", HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE);
  ExpectRecords(HKEY_LOCAL_MACHINE, L"D:\\Second");
}

TEST_F(RegistrationTest, TrailingBackslashDoublesBeforeTheFileName) {
  Write(L"C:\\K\\", HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  // The folder is joined as given, with a separator of its own, and is not normalised first.
  // InstallLocation keeps the single trailing backslash.
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstall, L"UninstallString"), L"\"C:\\K\\\\uninstall.exe\"");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstall, L"InstallLocation"), L"C:\\K\\");
}

TEST_F(RegistrationTest, LongTargetStillGivesWholeStrings) {
  std::wstring target = L"C:\\" + std::wstring(237, L'l');
  ASSERT_EQ(target.size(), 240u);
  // At 240 characters the display icon takes 252 and the quoted uninstaller 256; both must still
  // be stored whole.
  Write(target, HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  EXPECT_EQ(report_.count, 0);
  ExpectRecords(HKEY_CURRENT_USER, target);
}

TEST_F(RegistrationTest, EntryThatWouldBeCutIsNotWrittenAndIsReported) {
  // 248 characters: the display icon (and the quoted uninstaller) no longer fit whole.
  std::wstring target = L"C:\\" + std::wstring(245, L'l');
  // The display icon now comes to 248 + 12 = 260 characters and the quoted uninstaller to 264.
  Write(target, HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUninstall));
  // Two strings are too long, but the entry is refused as a unit: one report, and not even its key
  // is made.
  ASSERT_EQ(report_.count, 1);
  EXPECT_EQ(std::wstring(report_.failures[0].detail), kUninstall);
  EXPECT_EQ(report_.failures[0].code, (DWORD)ERROR_FILENAME_EXCED_RANGE);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClient));  // the other records are whole
}

TEST_F(RegistrationTest, ACommandThatWouldBeCutStopsEveryRecord) {
  // 479 characters: the open command still fits in 516, the reinstall
  // command (the longest) no longer does. The records go whole or not at all.
  std::wstring target = L"C:\\" + std::wstring(476, L'l');
  // Without this key the value would be missing anyway, and the last check would prove nothing.
  CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications");
  // The open command is 479 + 15 + 20 = 514 characters, 515 with its terminator. The reinstall
  // switch has 22 characters, which makes 516, or 517 with the terminator.
  Write(target, HKEY_CURRENT_USER, HKEY_CURRENT_USER);
  ASSERT_EQ(report_.count, 1);
  // The command that is too long belongs under the client key, yet the report names the document
  // class: the lengths are settled before the first record is written.
  EXPECT_EQ(std::wstring(report_.failures[0].detail), kClass);
  EXPECT_EQ(report_.failures[0].code, (DWORD)ERROR_FILENAME_EXCED_RANGE);
  for (const std::wstring& key : {kClass, kClient, kUninstall}) {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, key)) << std::string(key.begin(), key.end());
  }
  EXPECT_FALSE(ReadRawValue(HKEY_CURRENT_USER, L"SOFTWARE\\RegisteredApplications", L"Kestelon").found);
}

// Writer and removers agree: what WriteRegistration writes, the uninstaller's
// RemoveRegistrationOf and setup's RemovePriorRegistration remove, apart from
// what setup's clean-up keeps by design.
struct RoundTripCase {
  // The root serves as both registration and scope root. The removal takes no arguments, so that
  // both removers fit one pointer type; the wrappers below supply theirs.
  const char* name;
  HKEY root;
  DWORD (*remove)();               // the removal, and its result
  std::vector<std::wstring> kept;  // keys (with what is below them) left by it
};

// The folder must stay the one that RemovesWhatWasWritten registers.
DWORD RemoveAsTheUninstaller() { return RemoveRegistrationOf(L"C:\\Apps\\Kestrelon"); }
DWORD RemoveAsSetup() {
  // The wrapper reports success whatever happens here, so for setup the snapshots alone decide the
  // test.
  RemovePriorRegistration(nullptr);
  return ERROR_SUCCESS;
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  RegistrySandbox sandbox_;
};

// Both roots in one map. The HKLM prefix keeps a key that exists under both from falling together
// into one entry.
RegistryState Everything() {
  RegistryState state;
  SnapshotKey(HKEY_CURRENT_USER, L"", &state);
  RegistryState machine;
  SnapshotKey(HKEY_LOCAL_MACHINE, L"", &machine);
  for (auto& [name, data] : machine) state[L"HKLM\\" + name] = data;
  return state;
}

TEST_P(RoundTripTest, RemovesWhatWasWritten) {
  ASSERT_TRUE(sandbox_.ok());
  HKEY root = GetParam().root;
  // The parents that a system has before any installation.
  for (const wchar_t* parent : {L"Software\\Clients\\StartMenuInternet", L"Software\\Classes",
                                L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                L"SOFTWARE\\RegisteredApplications"}) {
    CreateKey(HKEY_CURRENT_USER, parent);
    CreateKey(HKEY_LOCAL_MACHINE, parent);
  }
  // Taken after the parents are made, so that they count as there before and a removal that
  // deletes one of them fails.
  RegistryState before = Everything();
  StepReport report = {};
  WriteRegistration(L"C:\\Apps\\Kestrelon", root, root, &report);
  ASSERT_EQ(report.count, 0);
  RegistryState written = Everything();
  // Guards against a test that passes because little was written: the expected list alone has 23 +
  // 8 + 13 = 44 values, and RegisteredApplications adds one.
  ASSERT_GT(written.size(), before.size() + 40);
  EXPECT_EQ(GetParam().remove(), (DWORD)ERROR_SUCCESS);
  RegistryState after = Everything();
  std::wstring prefix = root == HKEY_LOCAL_MACHINE ? L"hklm\\" : L"";
  auto lower = [](std::wstring text) {
    for (wchar_t& c : text) c = towlower(c);
    return text;
  };
  // Key names compare without regard to letter case.
  auto kept_by_design = [&](const std::wstring& given) {
    std::wstring name = lower(given);
    if (name == prefix + L"software\\registeredapplications|kestelon") return true;  // values are never deleted
    for (const std::wstring& key : GetParam().kept) {
      std::wstring full = prefix + lower(key);
      // Matches the key itself, what lies below it and its own values. The separator matters: a
      // sibling whose name merely begins with the kept one is not excused.
      if (name == full || name.rfind(full + L"\\", 0) == 0 || name.rfind(full + L"|", 0) == 0) return true;
    }
    return false;
  };
  // Each name has one of three fates: there before, so it stays; kept by design, so it must stay
  // too; otherwise it must be gone. Names alone are compared, so changed data would not show.
  for (const auto& [name, data] : written) {
    bool existed = before.count(name) != 0;
    if (existed) {
      EXPECT_EQ(after.count(name), 1u) << "removed what was there before: " << std::string(name.begin(), name.end());
    } else if (kept_by_design(name)) {
      EXPECT_EQ(after.count(name), 1u) << "removed: " << std::string(name.begin(), name.end());
    } else {
      EXPECT_EQ(after.count(name), 0u) << "left behind: " << std::string(name.begin(), name.end());
    }
  }
  // The other direction: a removal must not create anything.
  for (const auto& [name, data] : after) {
    EXPECT_EQ(written.count(name), 1u) << "new after removal: " << std::string(name.begin(), name.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"UninstallerCurrentUser", HKEY_CURRENT_USER, RemoveAsTheUninstaller, {}},
        RoundTripCase{"UninstallerMachine", HKEY_LOCAL_MACHINE, RemoveAsTheUninstaller, {}},
        // Setup keeps the document class (written anew right after it) and
        // deletes the installed-programs entry under HKEY_LOCAL_MACHINE only.
        RoundTripCase{"SetupCurrentUser", HKEY_CURRENT_USER, RemoveAsSetup,
                      {kDocumentClassPath,
                       L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrelon"}},
        RoundTripCase{"SetupMachine", HKEY_LOCAL_MACHINE, RemoveAsSetup, {kDocumentClassPath}}),
    [](const auto& info) { return std::string(info.param.name); });

class DeniedRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.ok());
    // The denial must really be there before anything relies on it.
    HKEY probe = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"Software\\Probe", &probe), kSandboxDenied);
    // The denial must be one-sided, as the scope root of the test is HKEY_CURRENT_USER. The probe
    // key is deleted again to leave the sandbox as it was.
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Software\\Probe", &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Probe");
  }
  RegistrySandbox sandbox_{/*machine_denied=*/true};
};

TEST_F(DeniedRegistrationTest, StandardUserOnWindows7IsToldWhatFailed) {
  // Below build 9200 the records of a current-user installation go under
  // HKEY_LOCAL_MACHINE, which Windows denies a standard user.
  StepReport report = {};
  WriteRegistration(L"C:\\Users\\me\\Kestrelon", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, &report);
  ASSERT_EQ(report.count, 1) << "the document class failed: nothing after it is tried";
  EXPECT_EQ(std::wstring(report.failures[0].step), L"registry record");
  // The root is kept apart from the path in detail; the message joins them into one key name.
  EXPECT_EQ(report.failures[0].root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(std::wstring(report.failures[0].detail), kClass);
  EXPECT_EQ(report.failures[0].code, (DWORD)kSandboxDenied);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClass));
  wchar_t text[kOutcomeTextCapacity];
  // An installation for the current user: choosing it again would change nothing.
  RunOutcome failed = StepsFailure(report, L"C:\\Users\\me\\Kestrelon", FALSE);
  EXPECT_EQ(failed.kind, kExitStepFailed);
  EXPECT_EQ(failed.code, (DWORD)kSandboxDenied);
  // A warning, not an error: the files are in place and just the records failed. This call also
  // fills the text that the next check reads.
  EXPECT_EQ(ComposeSetupMessage(failed, text, CountOf(text)).style, (UINT)MB_ICONWARNING);
  EXPECT_EQ(std::wstring(text),
            L"Kestrelon has been installed into \"C:\\Users\\me\\Kestrelon\", but these of the chosen steps failed:\n"
            L"- registry record HKEY_LOCAL_MACHINE\\Software\\Classes\\KestrelonHTM: Win32 error code 1018\n"
            L"The installed files stay installed. Put right what refused them and run setup again (records under "
            L"HKEY_LOCAL_MACHINE need an administrator).");
  // For all users, the current user's installation is a way out.
  ComposeSetupMessage(StepsFailure(report, L"C:\\Apps\\Kestrelon", TRUE), text, CountOf(text));
  // The text for the current user, compared whole above, has no such offer.
  EXPECT_NE(std::wstring(text).find(L"or choose the installation for the current user."), std::wstring::npos);
}

}  // namespace
