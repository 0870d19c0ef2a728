#include "system_library.h"

#include <gtest/gtest.h>

#include <string>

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
