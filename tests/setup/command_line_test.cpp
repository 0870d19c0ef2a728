#include "command_line.h"
#include "exit_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one command line must give; "<none>" for no path or log.
struct Expected {
  int silent = 0;
  std::wstring path = L"<none>";
  int system_level = 0;
  int default_folder_needed = 0;
  int install_emoji = 0, shortcuts = 0, no_registry_writes = 0, ungoogled = 0, classic_theme = 0;
  int suppress_boxes = 0;
  std::wstring log = L"<none>";
  int user_level = 0, standard_exit_codes = 0;
};

struct CommandCase {
  const char* name;
  std::vector<std::wstring> arguments;  // after the program path
  Expected expected;
};

Expected Silent(std::wstring path) {
  Expected e;
  e.silent = 1;
  e.path = path;
  return e;
}

Expected With(Expected e, int Expected::*field) {
  e.*field = 1;
  return e;
}

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, Parses) {
  // The parsed path and log point into the arguments, so they outlive the call.
  std::vector<std::wstring> arguments = GetParam().arguments;
  arguments.insert(arguments.begin(), L"C:\\--silent\\--path=C:\\X\\kestrelon_setup.exe");
  std::vector<wchar_t*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  SetupCommandLine c;
  ParseSetupCommandLine(static_cast<int>(argv.size()), argv.data(), &c);
  const Expected& e = GetParam().expected;
  EXPECT_EQ(c.silent, e.silent);
  EXPECT_EQ(c.options.path ? std::wstring(c.options.path) : L"<none>", e.path);
  EXPECT_EQ(c.system_level, e.system_level);
  EXPECT_EQ(c.default_folder_needed, e.default_folder_needed);
  EXPECT_EQ(c.options.install_emoji, e.install_emoji);
  EXPECT_EQ(c.options.shortcuts, e.shortcuts);
  EXPECT_EQ(c.options.no_registry_writes, e.no_registry_writes);
  EXPECT_EQ(c.options.ungoogled, e.ungoogled);
  EXPECT_EQ(c.options.classic_theme, e.classic_theme);
  EXPECT_EQ(c.suppress_boxes, e.suppress_boxes);
  EXPECT_EQ(c.log ? std::wstring(c.log) : L"<none>", e.log);
  EXPECT_EQ(c.user_level, e.user_level);
  EXPECT_EQ(c.standard_exit_codes, e.standard_exit_codes);
}

Expected SystemLevel(Expected e, int default_folder) {
  e.system_level = 1;
  e.default_folder_needed = default_folder;
  return e;
}

Expected UserLevel(Expected e, int default_folder) {
  e.user_level = 1;
  e.default_folder_needed = default_folder;
  return e;
}

Expected Everything() {
  Expected e;
  e.install_emoji = e.shortcuts = e.no_registry_writes = e.ungoogled = e.classic_theme = 1;
  return e;
}

Expected Logged(Expected e, std::wstring log) {
  e.log = log;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        // The program path (element 0) holds option texts and is never read.
        CommandCase{"NoArgumentsMeansWindow", {}, Expected()},
        CommandCase{"SilentWithPath", {L"--silent", L"--path=D:\\B"}, Silent(L"D:\\B")},
        CommandCase{"FirstPathWins", {L"--silent", L"--path=D:\\A", L"--path=D:\\B"}, Silent(L"D:\\A")},
        CommandCase{"BarePathOptionIsNotTaken", {L"--silent", L"--path=", L"--path=D:\\B"}, Silent(L"D:\\B")},
        CommandCase{"BarePathOptionAlone", {L"--silent", L"--path="}, Silent(L"<none>")},
        // The option may stand inside the argument: the value is still cut after 7 characters.
        CommandCase{"PathValueAfterSevenCharacters", {L"--silent", L"xx--path=D:\\B"}, Silent(L"h=D:\\B")},
        CommandCase{"PathKeptUnchanged", {L"--silent", L"--path=C:\\with space\\"}, Silent(L"C:\\with space\\")},
        CommandCase{"SystemLevelBeforePath",
                    {L"--silent", L"--system-level", L"--path=D:\\B"},
                    SystemLevel(Silent(L"D:\\B"), 1)},
        CommandCase{"SystemLevelAfterPath",
                    {L"--silent", L"--path=D:\\B", L"--system-level"},
                    SystemLevel(Silent(L"D:\\B"), 0)},
        CommandCase{"SystemLevelAlone", {L"--silent", L"--system-level"}, SystemLevel(Silent(L"<none>"), 1)},
        CommandCase{"UserLevelAlone", {L"--silent", L"--user-level"}, UserLevel(Silent(L"<none>"), 1)},
        CommandCase{"UserLevelAfterPath",
                    {L"--silent", L"--path=D:\\B", L"--user-level"},
                    UserLevel(Silent(L"D:\\B"), 0)},
        // Both are taken as given; the program refuses the pair.
        CommandCase{"BothLevels",
                    {L"--silent", L"--user-level", L"--system-level"},
                    SystemLevel(UserLevel(Silent(L"<none>"), 1), 1)},
        CommandCase{"StandardExitCodesAnywhere",
                    {L"--silent", L"x--standard-exit-codesx"},
                    With(Silent(L"<none>"), &Expected::standard_exit_codes)},
        CommandCase{"CaseSensitive", {L"--SILENT", L"--Path=D:\\B", L"--Shortcuts", L"--LOG=C:\\l"}, Expected()},
        CommandCase{"SubstringsCount", {L"--ungoogled_mode"}, With(Expected(), &Expected::ungoogled)},
        CommandCase{"OneArgumentHoldsSeveral",
                    {L"x --silent --shortcuts y"},
                    With(Silent(L"<none>"), &Expected::shortcuts)},
        CommandCase{"EveryFlag",
                    {L"--install_emoji", L"--shortcuts", L"--no_registry_writes", L"--ungoogled",
                     L"--classic_theme", L"--unknown"},
                    Everything()},
        CommandCase{"SuppressBoxes", {L"--silent", L"--suppress-boxes"},
                    With(Silent(L"<none>"), &Expected::suppress_boxes)},
        CommandCase{"Log", {L"--log=C:\\logs\\setup.log"}, Logged(Expected(), L"C:\\logs\\setup.log")},
        CommandCase{"FirstLogWins", {L"--log=C:\\a.log", L"--log=C:\\b.log"}, Logged(Expected(), L"C:\\a.log")},
        CommandCase{"BareLogOptionIsNotTaken", {L"--log=", L"--log=C:\\b.log"}, Logged(Expected(), L"C:\\b.log")},
        // A log path is taken as it stands; the log decides whether it is a full path.
        CommandCase{"LogMustBeginTheArgument", {L"x--log=C:\\a.log", L"--log=rel.log"},
                    Logged(Expected(), L"rel.log")},
        // The argument that gives --path= or --log= its value is that value and nothing else.
        CommandCase{"PathValueHoldsOptions",
                    {L"--path=D:\\x--silent--system-level--user-level--shortcuts--standard-exit-codes"},
                    [] {
                      Expected e;
                      e.path = L"D:\\x--silent--system-level--user-level--shortcuts--standard-exit-codes";
                      return e;
                    }()},
        CommandCase{"LogValueHoldsOptions",
                    {L"--silent", L"--log=C:\\l--install_emoji--suppress-boxes--path=D:\\y.log"},
                    Logged(Silent(L"<none>"), L"C:\\l--install_emoji--suppress-boxes--path=D:\\y.log")},
        // A --path= argument that gives no value (a later one) is read like any other argument.
        CommandCase{"SecondPathIsAnArgumentLikeAnyOther",
                    {L"--silent", L"--path=D:\\A", L"--path=D:\\B--shortcuts"},
                    With(Silent(L"D:\\A"), &Expected::shortcuts)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// How setup's outcome becomes its exit code: the standard table gives the
// outcome's own code; without it an unattended run gives 1 only for success,
// and the window always 0.
TEST(SetupExitCode, FollowsTheTableThatWasAskedFor) {
  const StandardExit kinds[] = {kExitSuccess, kExitStepFailed, kExitBadTarget, kExitInUse, kExitBusy, kExitCancelled};
  for (StandardExit kind : kinds) {
    RunOutcome outcome = Outcome(kind, 5);
    EXPECT_EQ(SetupExitCode(outcome, TRUE, TRUE), (int)kind);
    EXPECT_EQ(SetupExitCode(outcome, TRUE, FALSE), (int)kind);
    EXPECT_EQ(SetupExitCode(outcome, FALSE, TRUE), kind == kExitSuccess ? 1 : 0) << kind;
    EXPECT_EQ(SetupExitCode(outcome, FALSE, FALSE), 0);
  }
}

}  // namespace
