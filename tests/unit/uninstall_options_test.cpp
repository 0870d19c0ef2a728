/*
 * Checks both ends of the uninstaller's relaunch: reading the options from a command line, and
 * writing the command that starts the copy. A table feeds the parser argument lists placed behind
 * a program path, and a separate test compares the built command as a whole. That test also leans
 * on the run log, which is state shared by the process: the log path in the command comes from
 * StartRunLog, not from the options.
 */
#include "uninstall_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relaunch.h"
#include "run_log.h"

namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::wstring> arguments;  // after the program path
  // Compared as exact integers, so a set option must be 1 and not merely nonzero.
  int payload, silent, delete_user_data;
  std::wstring log;  // "<none>" for none
};

class UninstallOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(UninstallOptionsTest, Parses) {
  std::vector<std::wstring> arguments = GetParam().arguments;
  // The program path holds every option text and is never read.
  arguments.insert(arguments.begin(), L"C:\\--payload --silent --delete-user-data\\uninstall.exe");
  std::vector<wchar_t*> argv;
  // The pointers lead into the strings of |arguments|, so that vector must not change from here
  // on.
  for (auto& a : arguments) argv.push_back(a.data());
  UninstallOptions options;
  ParseUninstallCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
  EXPECT_EQ(options.payload, GetParam().payload);
  EXPECT_EQ(options.silent, GetParam().silent);
  EXPECT_EQ(options.delete_user_data, GetParam().delete_user_data);
  // Keeps a null log apart from an empty one: a bare --log= must give null.
  EXPECT_EQ(options.log ? std::wstring(options.log) : L"<none>", GetParam().log);
}

// --payload counts even inside a longer word, but case matters: x--payloadx sets it, --PAYLOAD
// does not.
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
                      OptionsCase{"BareLog", {L"--log="}, 0, 0, 0, L"<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelaunchCommand, CarriesTheSwitchesAfterPayloadAndQuotesTheLog) {
  UninstallOptions options = {0, 1, 1, nullptr};
  ASSERT_TRUE(StartRunLog(L"C:\\my logs\\u.log", L"test"));
  wchar_t command[600];
  EXPECT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", options, command, 600));
  EXPECT_EQ(std::wstring(command),
            L"\"C:\\Temp\\uninstall.exe\" --payload --silent --delete-user-data \"--log=C:\\my logs\\u.log\"");
  // Without this the log started above would stay in use and the next command would carry --log
  // too.
  StartRunLog(nullptr, L"test");
  // With no switches the command is 33 characters long, so the 20 given last cannot hold it.
  UninstallOptions interactive = {0, 0, 0, nullptr};
  EXPECT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", interactive, command, 600));
  EXPECT_EQ(std::wstring(command), L"\"C:\\Temp\\uninstall.exe\" --payload");
  // A command line that would be cut is refused, never started.
  EXPECT_FALSE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", interactive, command, 20));
}

}  // namespace
