#include "e2e_fixture.h"

#include <shlobj.h>

#include "product_registry.h"
#include "registry_sandbox.h"

std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  std::wstring text(path);
  if (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

std::wstring ShortcutFile(int csidl) { return SpecialFolder(csidl) + L"\\Kestrelon.lnk"; }

std::wstring PathArgument(const std::wstring& path) {
  std::wstring value = path;
  if (!value.empty() && value.back() == L'\\') value += L'\\';
  return L"\"--path=" + value + L"\"";
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c < 128 && c >= 32) ? static_cast<char>(c) : '?';
  return out;
}

void ProductTest::SetUp() {
  WipeProductRegistry();
  work_ = dir_.path();
  setup_ = dir_ / L"kestrelon_setup.exe";
  uninstaller_ = dir_ / L"runner\\uninstall.exe";
  target_ = dir_ / L"Apps\\Kestrelon";
  local_ = dir_ / L"Local";
  MakeFolders(dir_ / L"runner");
  MakeFolders(local_);
  // The programs take the local application data from the shell: it gives
  // the test's folder, whatever LOCALAPPDATA says.
  RedirectLocalAppData(local_);
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kestrelon_setup.exe").c_str(), setup_.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\uninstall.exe").c_str(), uninstaller_.c_str(), FALSE));
  MakeSamplePayload(work_, ProgramFolder() + L"\\uninstall.exe");
  Pose(L"win10");
}

void ProductTest::TearDown() {
  WipeProductRegistry();
  RedirectLocalAppData(L"");
  Pose(L"");
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS}) {
    DeleteFileW(ShortcutFile(csidl).c_str());
    RemoveDirectoryW(ShortcutFile(csidl).c_str());  // a test may have put a folder in its place
  }
}

void ProductTest::Pose(const std::wstring& version) {
  PoseAsWindows(L"kestrelon_setup.exe", version);
  PoseAsWindows(L"uninstall.exe", version);
}

RunResult ProductTest::Install(const std::wstring& target, const std::wstring& extra, std::vector<int> answers) {
  RunResult run =
      RunProgram(setup_, L"--silent " + PathArgument(target) + (extra.empty() ? L"" : L" " + extra), work_, answers);
  EXPECT_TRUE(run.started) << "error " << run.start_error;
  EXPECT_FALSE(run.timed_out) << "setup did not end";
  return run;
}

RunResult ProductTest::Remove(std::vector<int> answers, const std::wstring& extra) {
  RunOptions options;
  options.answers = answers;
  options.environment = {L"LOCALAPPDATA=" + local_};
  RunResult run = RunProgram(uninstaller_, L"--payload" + (extra.empty() ? L"" : L" " + extra), work_, options);
  EXPECT_TRUE(run.started) << "error " << run.start_error;
  EXPECT_FALSE(run.timed_out) << "the removal did not end";
  return run;
}

RunResult ProductTest::RemoveAsWindowsDoes(const std::wstring& arguments, std::vector<int> answers,
                                           std::vector<std::wstring> environment) {
  RunOptions options;
  options.answers = answers;
  options.follow_children = true;
  options.environment = environment;
  options.environment.push_back(L"LOCALAPPDATA=" + local_);
  // Windows (and a file manager) start it with the installed folder as its current directory.
  RunResult run = RunProgram(target_ + L"\\uninstall.exe", arguments, target_, options);
  EXPECT_TRUE(run.started) << "error " << run.start_error;
  EXPECT_FALSE(run.timed_out) << "the removal did not end";
  return run;
}

bool ProductTest::Registered() {
  return KeyExists(HKEY_CURRENT_USER, kClientKeyPath) || KeyExists(HKEY_LOCAL_MACHINE, kClientKeyPath);
}

std::vector<std::wstring> ProductTest::Texts(const RunResult& run, const wchar_t* caption) {
  std::vector<std::wstring> texts;
  for (const RecordedBox& box : run.boxes) {
    EXPECT_EQ(box.caption, caption);
    texts.push_back(box.text);
  }
  return texts;
}
