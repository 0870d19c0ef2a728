/*
 * Runs ParseSetupCommandLine on made-up argument lists and checks the flags and the path it fills
 * in. Parse puts a program path in front, keeps the strings in g_arguments and returns the parsed
 * result; PathOf then makes its path comparable. Options are matched as case-sensitive substrings,
 * and the first path with a value wins.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parsed path points into the arguments, so they outlive each call.
std::vector<std::wstring> g_arguments;

// The next call replaces g_arguments, so the path in an earlier result must be read before Parse
// runs again.
SetupCommandLine Parse(std::vector<std::wstring> arguments) {
  g_arguments = arguments;
  g_arguments.insert(g_arguments.begin(), L"C:\\x\\kestrelon_setup.exe");
  std::vector<wchar_t*> argv;
  for (auto& a : g_arguments) argv.push_back(a.data());
  SetupCommandLine out;
  ParseSetupCommandLine(static_cast<int>(argv.size()), argv.data(), &out);
  return out;
}

// A null path becomes a visible marker, since a std::wstring cannot be built from null.
std::wstring PathOf(const SetupCommandLine& c) { return c.path ? c.path : L"<none>"; }

TEST(CommandLine, NoArgumentsMeansWindow) {
  SetupCommandLine c = Parse({});
  EXPECT_EQ(c.silent, 0);
  EXPECT_EQ(PathOf(c), L"<none>");
}

TEST(CommandLine, SilentWithPath) {
  SetupCommandLine c = Parse({L"--silent", L"--path=D:\\B"});
  EXPECT_EQ(c.silent, 1);
  EXPECT_EQ(PathOf(c), L"D:\\B");
  EXPECT_EQ(c.system_level, 0);
}

TEST(CommandLine, FirstPathWins) {
  EXPECT_EQ(PathOf(Parse({L"--silent", L"--path=D:\\A", L"--path=D:\\B"})), L"D:\\A");
}

TEST(CommandLine, BarePathOptionIsNotTaken) {
  SetupCommandLine c = Parse({L"--silent", L"--path=", L"--path=D:\\B"});
  EXPECT_EQ(PathOf(c), L"D:\\B");
  EXPECT_EQ(PathOf(Parse({L"--silent", L"--path="})), L"<none>");
}

// "xx--path=D:\B" loses "xx--pat", which leaves "h=D:\B".
TEST(CommandLine, PathValueIsTheTextAfterSevenCharacters) {
  // The option may stand inside the argument: the value is still cut after 7 characters.
  EXPECT_EQ(PathOf(Parse({L"--silent", L"xx--path=D:\\B"})), L"h=D:\\B");
  EXPECT_EQ(PathOf(Parse({L"--silent", L"--path=C:\\with space\\"})), L"C:\\with space\\");
}

// Arguments take effect in order: --system-level asks for the default folder when no path has been
// taken yet. Put first, it sets default_folder_needed and the later path still wins; put after a
// path, it leaves default_folder_needed at 0.
TEST(CommandLine, SystemLevelBeforeOrAfterPath) {
  SetupCommandLine before = Parse({L"--silent", L"--system-level", L"--path=D:\\B"});
  EXPECT_EQ(before.system_level, 1);
  EXPECT_EQ(before.default_folder_needed, 1);  // built, then replaced by the path
  EXPECT_EQ(PathOf(before), L"D:\\B");
  SetupCommandLine after = Parse({L"--silent", L"--path=D:\\B", L"--system-level"});
  EXPECT_EQ(after.system_level, 1);
  EXPECT_EQ(after.default_folder_needed, 0);
  EXPECT_EQ(PathOf(after), L"D:\\B");
}

TEST(CommandLine, SystemLevelAloneWantsTheDefaultFolder) {
  SetupCommandLine c = Parse({L"--silent", L"--system-level"});
  EXPECT_EQ(c.default_folder_needed, 1);
  EXPECT_EQ(PathOf(c), L"<none>");
}

TEST(CommandLine, OptionsAreCaseSensitive) {
  SetupCommandLine c = Parse({L"--SILENT", L"--Path=D:\\B", L"--Shortcuts"});
  EXPECT_EQ(c.silent, 0);
  EXPECT_EQ(c.shortcuts, 0);
  EXPECT_EQ(PathOf(c), L"<none>");
}

// "--ungoogled_mode" counts because it contains "--ungoogled".
TEST(CommandLine, SubstringsCountAndOneArgumentCanHoldSeveral) {
  SetupCommandLine c = Parse({L"--ungoogled_mode", L"x --silent --shortcuts y"});
  EXPECT_EQ(c.ungoogled, 1);
  EXPECT_EQ(c.silent, 1);
  EXPECT_EQ(c.shortcuts, 1);
  EXPECT_EQ(c.classic_theme, 0);
}

TEST(CommandLine, EveryFlag) {
  SetupCommandLine c = Parse({L"--install_emoji", L"--shortcuts", L"--no_registry_writes", L"--ungoogled",
                              L"--classic_theme", L"--unknown"});
  EXPECT_EQ(c.install_emoji, 1);
  EXPECT_EQ(c.shortcuts, 1);
  EXPECT_EQ(c.no_registry_writes, 1);
  EXPECT_EQ(c.ungoogled, 1);
  EXPECT_EQ(c.classic_theme, 1);
  EXPECT_EQ(c.silent, 0);
}

// Element 0 is skipped although its text contains both options; otherwise a folder name could turn
// on a silent run.
TEST(CommandLine, ProgramPathIsNeverRead) {
  std::vector<std::wstring> arguments = {L"C:\\--silent\\--path=C:\\X\\setup.exe"};
  std::vector<wchar_t*> argv = {arguments[0].data()};
  SetupCommandLine c;
  ParseSetupCommandLine(1, argv.data(), &c);
  EXPECT_EQ(c.silent, 0);
  EXPECT_EQ(PathOf(c), L"<none>");
}

}  // namespace
