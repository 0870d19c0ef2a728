/*
 * Checks three conversions: command-line arguments to UninstallOptions, options back to the
 * command line that starts the copy, and an outcome to an exit code. The parser tests hand over
 * argument arrays directly. The round-trip tests send what BuildRelaunchCommand wrote through
 * CommandLineToArgvW and then the parser, so that builder and parser must agree on quoting and on
 * the folder's form. That form is upper-case hex, four digits for each UTF-16 unit, which
 * DecodeFolder is also tested on alone.
 */
#include "uninstall_options.h"
#include "exit_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relaunch.h"
#include "run_log.h"

namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::wstring> arguments;  // after the program path
  int payload, silent, delete_user_data;
  std::wstring log;  // "<none>" for none
  // Last and defaulted, so a row that leaves it out expects 0.
  int standard_exit_codes = 0;
};

class UninstallOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(UninstallOptionsTest, Parses) {
  // A copy, as GetParam() is const and the parser takes writable strings.
  std::vector<std::wstring> arguments = GetParam().arguments;
  // The program path holds every option text and is never read.
  arguments.insert(arguments.begin(), L"C:\\--payload --silent --delete-user-data\\uninstall.exe");
  // These pointers lead into the strings above, so they are gathered after the insert, which moves
  // the strings, and the vector must stay unchanged until the last check.
  std::vector<wchar_t*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  UninstallOptions options;
  ParseUninstallCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
  // No row passes a folder, so the parser has to leave an empty string here.
  EXPECT_EQ(options.folder[0], L'\0');
  EXPECT_EQ(options.payload, GetParam().payload);
  EXPECT_EQ(options.silent, GetParam().silent);
  EXPECT_EQ(options.delete_user_data, GetParam().delete_user_data);
  // A null log is turned into text first, since a std::wstring cannot be built from a null
  // pointer. "--log=" with nothing after it must give null too, not an empty string.
  EXPECT_EQ(options.log ? std::wstring(options.log) : L"<none>", GetParam().log);
  EXPECT_EQ(options.standard_exit_codes, GetParam().standard_exit_codes);
}

// Switches are matched as case-sensitive substrings, not whole arguments: "x--payloadx" sets
// payload, and the single argument "--silent --standard-exit-codes" sets two fields. The first
// --log= argument is exempt from that search, a second one is not: "--log=C:\b--silent.log" sets
// silent while the log stays C:\a.log.
INSTANTIATE_TEST_SUITE_P(
    Table, UninstallOptionsTest,
    ::testing::Values(OptionsCase{"Nothing", {}, 0, 0, 0, L"<none>"},
                      OptionsCase{"Payload", {L"--payload"}, 1, 0, 0, L"<none>"},
                      OptionsCase{"PayloadInsideAWord", {L"x--payloadx"}, 1, 0, 0, L"<none>"},
                      OptionsCase{"PayloadAfterOthers", {L"--other", L"--payload"}, 1, 0, 0, L"<none>"},
                      OptionsCase{"CaseSensitive", {L"--PAYLOAD", L"--Silent", L"--pay load"}, 0, 0, 0, L"<none>"},
                      OptionsCase{"Silent", {L"--silent"}, 0, 1, 0, L"<none>"},
                      OptionsCase{"SilentWithData", {L"--silent", L"--delete-user-data"}, 0, 1, 1, L"<none>"},
                      OptionsCase{"Relaunched",
                                  {L"--payload", L"--silent", L"--delete-user-data", L"--log=C:\\my logs\\u.log"},
                                  1, 1, 1, L"C:\\my logs\\u.log"},
                      OptionsCase{"BareLog", {L"--log="}, 0, 0, 0, L"<none>"},
                      OptionsCase{"StandardExitCodes", {L"--silent --standard-exit-codes"}, 0, 1, 0, L"<none>", 1},
                      OptionsCase{"StandardExitCodesCaseSensitive", {L"--Standard-Exit-Codes"}, 0, 0, 0, L"<none>", 0},
                      // The argument that gives the log its value is that value and nothing else.
                      OptionsCase{"LogValueHoldsOptions",
                                  {L"--payload", L"--log=C:\\x--delete-user-data--silent--standard-exit-codes.log"},
                                  1, 0, 0, L"C:\\x--delete-user-data--silent--standard-exit-codes.log", 0},
                      // A later --log= gives no value: the other options count there as anywhere.
                      OptionsCase{"SecondLogIsAnArgumentLikeAnyOther",
                                  {L"--log=C:\\a.log", L"--log=C:\\b--silent.log"}, 0, 1, 0, L"C:\\a.log", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Zeroing leaves the folder empty and standard_exit_codes at 0. The folder is not set here,
// because BuildRelaunchCommand takes it as an argument of its own. Only the log's pointer is
// stored, so its text must outlive the result.
UninstallOptions Options(int payload, int silent, int delete_user_data, const wchar_t* log) {
  UninstallOptions options;
  ZeroMemory(&options, sizeof(options));
  options.payload = payload;
  options.silent = silent;
  options.delete_user_data = delete_user_data;
  options.log = log;
  return options;
}

TEST(RelaunchCommand, CarriesTheSwitchesAfterPayloadTheFolderAndQuotesTheLog) {
  UninstallOptions options = Options(0, 1, 1, L"C:\\my logs\\u.log");
  wchar_t command[2048];
  EXPECT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"C:\\A", options, command, 2048));
  // The folder C:\A becomes 0043 003A 005C 0041. Hex holds no space, so it needs no quotes, while
  // the log's space puts quotes around its whole argument.
  EXPECT_EQ(std::wstring(command), L"\"C:\\Temp\\uninstall.exe\" --payload --silent --delete-user-data "
                                   L"--installed-folder=0043003A005C0041 \"--log=C:\\my logs\\u.log\"");
  UninstallOptions interactive = Options(0, 0, 0, nullptr);
  EXPECT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"", interactive, command, 2048));
  // An empty folder leaves out --installed-folder altogether.
  EXPECT_EQ(std::wstring(command), L"\"C:\\Temp\\uninstall.exe\" --payload");
  // The codes' table travels like --silent.
  UninstallOptions standard = Options(0, 1, 0, nullptr);
  standard.standard_exit_codes = 1;
  EXPECT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"", standard, command, 2048));
  EXPECT_EQ(std::wstring(command), L"\"C:\\Temp\\uninstall.exe\" --payload --silent --standard-exit-codes");
  // A command line that would be cut is refused, never started.
  EXPECT_FALSE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"", interactive, command, 20));
  // The program and --payload take 33 characters and fit in 60; the folder's argument adds 36 and
  // does not.
  EXPECT_FALSE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"C:\\A", interactive, command, 60));
}

// A backslash before a closing quote would escape it and swallow the
// arguments after it: it is doubled.
TEST(RelaunchCommand, NoArgumentEndsWithABackslashBeforeItsQuote) {
  UninstallOptions options = Options(0, 1, 0, L"C:\\logs\\");
  wchar_t command[2048];
  ASSERT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"C:\\Apps\\", options, command, 2048));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(command, &argc);
  ASSERT_NE(argv, nullptr);
  UninstallOptions parsed;
  ParseUninstallCommandLine(argc, argv, &parsed);
  // The program, --payload, --silent, the folder and the log; a swallowed argument would lower the
  // count.
  EXPECT_EQ(argc, 5);
  EXPECT_EQ(parsed.payload, 1);
  EXPECT_EQ(parsed.silent, 1);
  EXPECT_EQ(std::wstring(parsed.log), L"C:\\logs\\");
  EXPECT_EQ(std::wstring(parsed.folder), L"C:\\Apps\\");
  // Freed last, as parsed.log is a pointer and may lead into this block.
  LocalFree(argv);
}

// The installed folder travels in a form no switch's substring test sees
// into: a folder named like the switches adds none of them.
TEST(InstalledFolder, TravelsWithoutLookingLikeASwitch) {
  // Passed as plain text, this would set silent, delete_user_data and the log. The accented letter
  // checks a unit outside ASCII; its escape ends at the "s", which is no hex digit.
  const std::wstring folder = L"C:\\--silent --delete-user-data \"--log=C:\\x\" --payload\\K\x00e9strelon";
  UninstallOptions options = Options(0, 0, 0, nullptr);
  wchar_t command[2048];
  ASSERT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", folder.c_str(), options, command, 2048));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(command, &argc);
  ASSERT_NE(argv, nullptr);
  UninstallOptions parsed;
  ParseUninstallCommandLine(argc, argv, &parsed);
  EXPECT_EQ(parsed.payload, 1);
  EXPECT_EQ(parsed.silent, 0);
  EXPECT_EQ(parsed.delete_user_data, 0);
  EXPECT_EQ(parsed.log, nullptr);
  EXPECT_EQ(std::wstring(parsed.folder), folder);
  LocalFree(argv);
}

struct HexCase {
  const char* name;
  const wchar_t* hex;
  const wchar_t* folder;  // nullptr: refused
};

class FolderHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(FolderHexTest, OnlyWholeWellFormedValues) {
  PathBuffer folder;
  BOOL decoded = DecodeFolder(GetParam().hex, folder);
  if (GetParam().folder == nullptr) {
    EXPECT_FALSE(decoded);
    // A refusal must also leave an empty string, so that no half-decoded path can be used.
    EXPECT_EQ(folder[0], L'\0');
  } else {
    EXPECT_TRUE(decoded);
    EXPECT_EQ(std::wstring(folder), GetParam().folder);
  }
}

// "0043003" has seven digits, not a multiple of four. In "Terminator" the middle unit is 0000,
// which would cut the path to "C".
INSTANTIATE_TEST_SUITE_P(
    Table, FolderHexTest,
    ::testing::Values(HexCase{"Plain", L"0043003A005C0041", L"C:\\A"},
                      HexCase{"Empty", L"", nullptr},
                      HexCase{"NotWhole", L"0043003", nullptr},
                      HexCase{"LowerCase", L"0043003a005c0041", nullptr},
                      HexCase{"NotHex", L"0043003G005C0041", nullptr},
                      HexCase{"Terminator", L"004300000041", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// 260 units leave no room for the terminator in a 260-character path; dropping four digits leaves
// 259, which fit.
TEST(InstalledFolder, AFolderOf260CharactersIsRefused) {
  std::wstring hex;
  for (int i = 0; i < 260; ++i) hex += L"0041";
  PathBuffer folder;
  EXPECT_FALSE(DecodeFolder(hex.c_str(), folder));
  EXPECT_TRUE(DecodeFolder(hex.substr(4).c_str(), folder));
}

}  // namespace

namespace {

// How the uninstaller's outcome becomes its exit code, in both tables, and how
// a first stage reads its copy's code back.
TEST(UninstallExitCode, FollowsTheTableThatWasAskedFor) {
  struct Row {
    StandardExit kind;
    int removal;  // without the standard table: the removal and the silent first stage
  } rows[] = {{kExitSuccess, 1},        {kExitCancelled, 1},   {kExitUserDataLeft, 1}, {kExitRecordsLeft, 1},
              {kExitRemovalStopped, 0}, {kExitInUse, 0},       {kExitRefusedFolder, 0}, {kExitBusy, 0},
              {kExitRelaunch, 0},       {kExitChanged, 0},     {kExitOther, 0}};
  for (const Row& row : rows) {
    // The second argument is the same for every row, so the expected codes depend on the kind
    // alone.
    RunOutcome outcome = Outcome(row.kind, 5);
    EXPECT_EQ(UninstallExitCode(outcome, TRUE, FALSE), (int)row.kind);
    EXPECT_EQ(UninstallExitCode(outcome, TRUE, TRUE), (int)row.kind);
    EXPECT_EQ(UninstallExitCode(outcome, FALSE, FALSE), row.removal) << row.kind;
    // With the last argument TRUE, 0 means success: kExitSuccess gives 0 here but 1 above, and
    // kExitInUse 1 here but 0 above.
    EXPECT_EQ(UninstallExitCode(outcome, FALSE, TRUE), row.kind == kExitSuccess ? 0 : 1) << row.kind;
    // A silent first stage returns its copy's code, in either table.
    for (BOOL standard : {TRUE, FALSE}) {
      int copy = UninstallExitCode(outcome, standard, FALSE);
      // Only the code has to survive, not the kind: without the standard table kExitSuccess and
      // kExitCancelled both give 1, so the kind cannot be told from it.
      EXPECT_EQ(UninstallExitCode(OutcomeOfCopy((DWORD)copy, standard), standard, FALSE), copy) << row.kind;
    }
  }
}

}  // namespace

