// The first stage and its copy meet through handles that the copy inherits,
// never through names: what another program makes first under any name is
// never adopted, and handles that are not the parent's are refused.
#include "first_stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "relaunch.h"
#include "test_files.h"
#include "uninstall_options.h"

namespace {

DWORD ParentOfThisProcess() {
  typedef LONG(WINAPI * QueryFn)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"));
  ULONG_PTR information[6] = {};
  if (query == nullptr || query(GetCurrentProcess(), 0, information, sizeof(information), nullptr) != 0) return 0;
  return static_cast<DWORD>(information[5]);
}

const wchar_t kChildVariable[] = L"KESTRELON_FIRST_STAGE_CHILD";

std::wstring EventName(DWORD process_id) { return L"Local\\KestrelonRemovalDone." + std::to_wstring(process_id); }
std::wstring MemoryName(DWORD process_id) { return L"Local\\KestrelonRemovalOutcome." + std::to_wstring(process_id); }

// The names by which an earlier first stage was found: a program that made
// them first for a process id had its objects taken for that first stage's.
// This test makes them for its own id and starts a child of its own, which
// looks for its first stage as a removal does (below).
TEST(FirstStage, ObjectsNamedForTheParentAreNeverAdopted) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, EventName(GetCurrentProcessId()).c_str());
  HANDLE memory = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                     MemoryName(GetCurrentProcessId()).c_str());
  ASSERT_NE(event, nullptr);
  ASSERT_NE(memory, nullptr);
  // The build's copy in the prefix (the test's own path lies outside any drive).
  std::wstring self = ProgramFolder() + L"\\uninstall_unit_tests.exe";
  ASSERT_TRUE(Exists(self));
  RunOptions options;
  options.environment = {std::wstring(kChildVariable) + L"=1"};
  RunResult child = RunProgram(self, L"--gtest_filter=FirstStageChild.*", ProgramFolder(), options);
  ASSERT_TRUE(child.started) << child.start_error;
  EXPECT_EQ(child.exit_code, 0u) << "the child adopted what was made under its first stage's names";
  CloseHandle(event);
  CloseHandle(memory);
}

// The child: the squatted names are there for it to see, and still no first
// stage is found. Skipped unless started by the test above.
TEST(FirstStageChild, FindsNoFirstStageByName) {
  wchar_t flag[4];
  if (GetEnvironmentVariableW(kChildVariable, flag, 4) == 0) GTEST_SKIP() << "run by ObjectsNamedForTheParentAreNeverAdopted";
  DWORD parent = ParentOfThisProcess();
  ASSERT_NE(parent, 0u);
  HANDLE seen = OpenEventW(SYNCHRONIZE, FALSE, EventName(parent).c_str());
  ASSERT_NE(seen, nullptr) << "the parent's event cannot be seen: the test proves nothing";
  CloseHandle(seen);
  FirstStageHandles none = {nullptr, nullptr, nullptr}, found = {};
  EXPECT_FALSE(FindWaitingFirstStage(none, &found));
  EXPECT_EQ(found.done, nullptr);
  EXPECT_EQ(found.outcome, nullptr);
  EXPECT_EQ(found.process, nullptr);
}

// Handles of this process's own (as a copy started by hand with a made-up
// --first-stage= would name) are not a first stage's: the process is not
// the parent.
TEST(FirstStage, HandlesThatAreNotTheParentsAreRefused) {
  FirstStageHandles own = {};
  CreateRemovalSignal(&own);
  ASSERT_NE(own.process, nullptr);
  FirstStageHandles found = {};
  EXPECT_FALSE(FindWaitingFirstStage(own, &found));
  EXPECT_EQ(found.process, nullptr);
  // A first stage's signal is made fresh: not set, holding a failure.
  EXPECT_EQ(WaitForSingleObject(own.done, 0), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(SignalledOutcome(own).kind, kExitOther);
  CloseFirstStageHandles(&own);
  EXPECT_EQ(own.done, nullptr);
}

// The handles travel whole on the copy's command line, and only whole.
TEST(FirstStage, HandleValuesTravelOnTheCommandLine) {
  UninstallOptions options = {};
  options.silent = 1;
  options.first_stage.done = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1234));
  options.first_stage.outcome = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xABC0));
  options.first_stage.process = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7FFFFFF8));
  wchar_t command[2048];
  ASSERT_TRUE(BuildRelaunchCommand(L"C:\\Temp\\uninstall.exe", L"C:\\A", options, command, 2048));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(command, &argc);
  ASSERT_NE(argv, nullptr);
  UninstallOptions parsed;
  ParseUninstallCommandLine(argc, argv, &parsed);
  LocalFree(argv);
  EXPECT_EQ(parsed.first_stage.done, options.first_stage.done);
  EXPECT_EQ(parsed.first_stage.outcome, options.first_stage.outcome);
  EXPECT_EQ(parsed.first_stage.process, options.first_stage.process);
  EXPECT_EQ(parsed.silent, 1);
  EXPECT_EQ(std::wstring(parsed.folder), L"C:\\A");
  for (const wchar_t* bad : {L"--first-stage=00000000000012340000000000000ABC", L"--first-stage=0000000000001234"
                             L"000000000000ABC0000000007FFFFFFG", L"--first-stage="}) {
    std::vector<std::wstring> arguments = {L"uninstall.exe", bad};
    std::vector<wchar_t*> pointers;
    for (auto& a : arguments) pointers.push_back(a.data());
    ParseUninstallCommandLine(2, pointers.data(), &parsed);
    EXPECT_EQ(parsed.first_stage.process, nullptr) << bad;
    EXPECT_EQ(parsed.first_stage.done, nullptr) << bad;
  }
}

}  // namespace
