// DLLs planted beside setup and the relaunched uninstaller are never loaded.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"

namespace {

// Libraries that Windows programs of this kind load by name. Not "version":
// Wine's own user32 imports it, so under Wine it loads with the program's
// imports, before any code of the program runs (not so on Windows).
const wchar_t* const kPlantedNames[] = {
    L"uxtheme", L"dwmapi", L"cryptbase", L"profapi", L"propsys", L"userenv",
    L"winmm",   L"secur32", L"rsaenh", L"msimg32",   L"wtsapi32", L"netapi32", L"shfolder",
};

// Wine prefers its own DLLs; a "native, builtin" override per program makes
// it search for these names as Windows does, the program's folder first.
void PreferNative(const std::wstring& exe, bool on) {
  std::wstring path = L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides";
  if (!on) {
    DeleteTree(HKEY_CURRENT_USER, path);
    return;
  }
  for (const wchar_t* name : kPlantedNames) SetStringValue(HKEY_CURRENT_USER, path, name, L"native,builtin");
}

// |skip| names libraries left out of this folder.
void Plant(const std::wstring& folder, std::initializer_list<const wchar_t*> skip = {}) {
  for (const wchar_t* name : kPlantedNames) {
    bool skipped = false;
    for (const wchar_t* s : skip) skipped |= lstrcmpW(name, s) == 0;
    if (skipped) continue;
    CopyFileW((ProgramFolder() + L"\\planted.dll").c_str(), (folder + L"\\" + name + L".dll").c_str(), FALSE);
  }
}

std::vector<std::wstring> Markers(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const wchar_t* name : kPlantedNames) {
    if (Exists(folder + L"\\" + name + L".dll.loaded")) found.push_back(folder + L"\\" + name + L".dll");
  }
  return found;
}

class PlantedDllTest : public Reliability {
 protected:
  void TearDown() override {
    for (const wchar_t* exe : {L"kestrelon_setup.exe", L"uninstall.exe", L"dll_probe.exe"}) PreferNative(exe, false);
    Reliability::TearDown();
  }
};

TEST_F(PlantedDllTest, DllsBesideTheProgramsAreNeverLoaded) {
  for (const wchar_t* exe : {L"kestrelon_setup.exe", L"uninstall.exe", L"dll_probe.exe"}) PreferNative(exe, true);
  // Not uxtheme and msimg32 beside setup: under Wine with the override, Wine's
  // own window and drawing libraries load them by name for the window (not
  // the program: on Windows they come from the system folder), and a planted
  // uxtheme stand-in then breaks the shell copy itself. The uninstaller's
  // folder gets every name.
  Plant(work_, {L"uxtheme", L"msimg32"});
  std::wstring temp = dir_ / L"planted temp";
  MakeFolders(temp);
  Plant(temp);

  // The control: a program that loads a DLL by name picks up the planted one.
  std::wstring probe = dir_ / L"dll_probe.exe";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\dll_probe.exe").c_str(), probe.c_str(), FALSE));
  RunResult control = RunProgram(probe, L"dwmapi.dll", work_);
  ASSERT_EQ(control.exit_code, 0u);
  ASSERT_TRUE(Exists(work_ + L"\\dwmapi.dll.loaded")) << "the planted DLL was not found: the test would prove nothing";
  DeleteFileW((work_ + L"\\dwmapi.dll.loaded").c_str());

  // Setup, unattended with every step, and with its window.
  std::wstring target = dir_ / L"Apps\\Kestrelon";
  ASSERT_EQ(Install(target, L"--shortcuts --install_emoji").exit_code, 1u);
  {
    RunningProgram window(setup_, L"", work_);
    HWND handle = window.FindWindowOfClass(L"MyWindowClass");
    ASSERT_NE(handle, nullptr);
    PostMessageW(handle, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(window.Wait(20000, &code));
  }
  // The uninstaller, relaunched into a temporary folder that holds the planted DLLs.
  RunOptions options;
  options.answers = {IDYES, IDYES};
  options.follow_children = true;
  options.environment = {L"TEMP=" + temp, L"TMP=" + temp};
  RunResult removal = RunProgram(target + L"\\uninstall.exe", L"", work_, options);
  EXPECT_EQ(removal.exit_code, 0u);
  EXPECT_EQ(removal.child_exit_code, 1u);
  EXPECT_TRUE(Exists(temp + L"\\uninstall.exe"));
  EXPECT_FALSE(Exists(target));

  std::vector<std::wstring> loaded = Markers(work_);
  for (const std::wstring& marker : Markers(temp)) loaded.push_back(marker);
  std::string list;
  for (const std::wstring& name : loaded) list += "\n  " + Narrow(name);
  EXPECT_TRUE(loaded.empty()) << "loaded:" << list;
  DeleteFileW((SpecialFolder(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
  Tally("planted DLLs", loaded.empty() ? Outcome::kRefused : Outcome::kWorked, 0);
}

}  // namespace
