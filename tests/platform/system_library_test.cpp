#include "system_library.h"

#include "dll_search.h"

#include <gtest/gtest.h>

#include <string>

#include "process_runner.h"
#include "test_files.h"

namespace {

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

std::wstring PathOf(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

bool InSystemFolder(const std::wstring& path) {
  std::wstring folder = SystemFolder() + L"\\";
  return path.size() > folder.size() && lstrcmpiW(path.substr(0, folder.size()).c_str(), folder.c_str()) == 0;
}

// Where Windows has no SetDefaultDllDirectories, a load by name looks in the
// program's folder first: a real DLL planted there under the name of a system
// DLL that the program has not loaded is what a bare name would load. The
// probe takes that road (Wine has SetDefaultDllDirectories even posing as XP)
// and checks that the plant is what a search by name finds.
TEST(SystemLibrary, WithoutDefaultDirectoriesAPlantedLibraryIsPassedOver) {
  TempDir folder(L"plant");
  const std::wstring name = L"wtsapi32.dll";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\library_probe.exe").c_str(), (folder / L"probe.exe").c_str(), FALSE));
  RunResult control = RunProgram(folder / L"probe.exe", name, folder.path());
  EXPECT_EQ(control.exit_code, 3u) << "without the plant the probe must see no plant";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\planted.dll").c_str(), (folder / name).c_str(), FALSE));
  RunResult run = RunProgram(folder / L"probe.exe", name, folder.path());
  EXPECT_EQ(run.exit_code, 0u) << "1: the plant was loaded, 2: nothing was, 3: no plant found, 4: already loaded";
  EXPECT_FALSE(Exists(folder / (name + L".loaded"))) << "the planted DLL ran";
}

TEST(SystemLibrary, LoadsFromTheSystemFolderOnly) {
  HMODULE module = LoadSystemLibrary(L"msimg32.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(InSystemFolder(PathOf(module))) << PathOf(module).c_str();
  EXPECT_EQ(LoadSystemLibrary(L"no such library.dll"), nullptr);
  std::wstring long_name(300, L'x');
  EXPECT_EQ(LoadSystemLibrary(long_name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(SystemLibrary, PreloadedLibrariesAreThereFromTheSystemFolderAndTheLastErrorStays) {
  SetLastError(4242);
  PreloadSystemLibraries(kLibrariesForShellFolders | kLibrariesForBoxes | kLibrariesForRandom |
                         kLibrariesForShortcuts);
  EXPECT_EQ(GetLastError(), 4242u);
  // What Wine has of the list (not cryptbase, profapi, clbcatq, linkinfo): each is loaded, and from the system folder.
  for (const wchar_t* name : {L"ole32.dll", L"userenv.dll", L"uxtheme.dll", L"msimg32.dll", L"dwmapi.dll",
                              L"rsaenh.dll"}) {
    HMODULE module = GetModuleHandleW(name);
    ASSERT_NE(module, nullptr) << name;
    EXPECT_TRUE(InSystemFolder(PathOf(module))) << name;
  }
}

}  // namespace
