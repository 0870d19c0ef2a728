// DLLs planted beside setup and beside the relaunched uninstaller, under the
// names of system DLLs, are never loaded: read from Wine's loader trace
// (WINEDEBUG=+loaddll names the path of every DLL a process loads, whether
// Wine then runs the file or its own builtin code in its place). The test
// program runs through with_loader_trace.sh, which puts its standard error,
// where Wine writes the trace of every program it starts, in the prefix.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "reliability_fixture.h"
#include "tally.h"

namespace {

const wchar_t kTrace[] = L"C:\\kestrelon_trace\\stderr.log";

// Names of system DLLs planted beside the programs. Not shcore: Wine's shell32
// forwards CommandLineToArgvW to it, and Wine loads a planted shcore in place
// of its own, so that no program importing shell32 can start at all beside
// one (on Windows, shcore is a known DLL from 8.1 on, and absent before).
const wchar_t* const kPlanted[] = {
    L"uxtheme",  L"dwmapi",  L"msimg32",  L"cryptbase", L"cryptsp",  L"rsaenh",   L"profapi",  L"propsys",
    L"userenv",  L"ole32",   L"oleaut32", L"combase",   L"rpcrt4",   L"clbcatq",  L"linkinfo", L"ntshrui",
    L"comctl32", L"secur32", L"sspicli",  L"wtsapi32",  L"netapi32", L"winmm",    L"shfolder", L"apphelp",
    L"ntmarta",  L"msctf",   L"usp10",    L"dbghelp",   L"wintrust", L"crypt32",  L"setupapi", L"bcrypt",
    L"urlmon",   L"iertutil", L"version", L"imm32",     L"kernelbase", L"msvcrt", L"ucrtbase", L"sechost",
    L"zlib1",    L"win32u",  L"shlwapi",
};

// What Wine's own core DLLs import, loaded before any code of a program runs:
// the control program (import_probe.exe, the same static imports and no code)
// loads exactly these from its folder. Windows takes none of them from there.
struct Exclusion {
  const wchar_t* name;
  const char* why;
};
const Exclusion kWineCore[] = {
    {L"kernelbase", "Wine's kernel32 imports it (on Windows 7 and later a known DLL)"},
    {L"msvcrt", "Wine's advapi32 and others are built against it"},
    {L"ucrtbase", "Wine's own DLLs are built against it"},
    {L"sechost", "Wine's advapi32 imports it"},
    {L"zlib1", "Wine's user32 imports it"},
    {L"version", "Wine's user32 imports it, unlike Windows'"},
    {L"imm32", "Wine's user32 loads it as it starts, unlike Windows'"},
    {L"win32u", "Wine's user32 and gdi32 import it"},
    {L"shlwapi", "Wine's shell32 imports it (on Windows, the known DLL shell32 brings it from the system folder)"},
};

bool IsWineCore(const std::wstring& name) {
  for (const Exclusion& e : kWineCore) {
    if (lstrcmpiW(name.c_str(), e.name) == 0) return true;
  }
  return false;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = towlower(c);
  return text;
}

class PlantedDllTest : public Reliability {
 protected:
  void SetUp() override {
    Reliability::SetUp();
    temp_ = dir_ / L"planted temp";
    MakeFolders(temp_);
    for (const std::wstring& folder : {work_, temp_}) {
      for (const wchar_t* name : kPlanted) {
        ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\planted.dll").c_str(), (folder + L"\\" + name + L".dll").c_str(),
                              FALSE));
      }
    }
    std::string trace = ReadFileBytes(kTrace);
    ASSERT_NE(trace, "<missing>") << "no loader trace: run through with_loader_trace.sh";
  }

  // Marks the start of a road in the trace.
  void Road(const std::string& name) {
    road_ = name;
    std::fprintf(stderr, "=== %s\n", name.c_str());
    std::fflush(stderr);
  }

  // The DLLs loaded from |folder| since the mark of the current road, by name.
  std::set<std::wstring> LoadedFrom(const std::wstring& folder) {
    std::string trace = ReadFileBytes(kTrace);
    // The C runtime writes the mark's line end as "\r\n".
    size_t from = trace.rfind("=== " + road_ + "\r\n");
    EXPECT_NE(from, std::string::npos) << "the road's mark is not in the trace";
    std::set<std::wstring> loaded;
    std::string prefix = Narrow(Lower(folder)) + "\\";
    for (size_t at = trace.find("Loaded L\"", from); at != std::string::npos; at = trace.find("Loaded L\"", at + 1)) {
      size_t end = trace.find('"', at + 9);
      if (end == std::string::npos) break;
      std::string path;
      for (size_t i = at + 9; i < end; ++i) {
        if (trace[i] == '\\' && i + 1 < end && trace[i + 1] == '\\') ++i;  // the trace doubles backslashes
        path += static_cast<char>(tolower(static_cast<unsigned char>(trace[i])));
      }
      if (path.rfind(prefix, 0) != 0) continue;
      std::string name = path.substr(prefix.size());
      if (name.find('\\') != std::string::npos) continue;  // below the folder, not in it
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) {
        loaded.insert(std::wstring(name.begin(), name.end() - 4));
      }
    }
    return loaded;
  }

  // Nothing but Wine's core came from the planted folders on this road.
  void ExpectNothingPlantedLoaded() {
    for (const std::wstring& folder : {work_, temp_}) {
      std::string list;
      for (const std::wstring& name : LoadedFrom(folder)) {
        if (!IsWineCore(name)) list += " " + Narrow(name);
      }
      EXPECT_TRUE(list.empty()) << road_ << ": loaded from " << Narrow(folder) << ":" << list;
      for (const wchar_t* name : kPlanted) {
        EXPECT_FALSE(Exists(folder + L"\\" + name + L".dll.loaded")) << road_ << ": the planted " << Narrow(name)
                                                                     << " ran";
      }
    }
  }

  std::vector<std::wstring> Traced() { return {L"WINEDEBUG=+loaddll"}; }

  std::wstring temp_;
  std::string road_;
};

TEST_F(PlantedDllTest, TheControlLoadsExactlyWineCoreFromItsFolder) {
  // Proves both that planted DLLs are found (the test could see a load) and
  // that each exclusion is a load of Wine's core before any program code.
  std::wstring probe = work_ + L"\\import_probe.exe";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\import_probe.exe").c_str(), probe.c_str(), FALSE));
  Road("control");
  RunOptions options;
  options.environment = Traced();
  RunResult run = RunProgram(probe, L"", work_, options);
  ASSERT_EQ(run.exit_code, 0u);
  std::set<std::wstring> loaded = LoadedFrom(work_);
  std::set<std::wstring> core;
  for (const Exclusion& e : kWineCore) core.insert(e.name);
  EXPECT_EQ(loaded, core);
}

TEST_F(PlantedDllTest, UnattendedWithEveryOption) {
  Road("unattended, every option");
  RunOptions options;
  options.environment = Traced();
  std::wstring arguments = L"--silent --shortcuts --ungoogled --classic_theme --install_emoji \"--log=" +
                           (dir_ / L"setup.log") + L"\" " + PathArgument(target_);
  RunResult run = RunProgram(setup_, arguments, work_, options);
  EXPECT_EQ(run.exit_code, 1u);
  ExpectNothingPlantedLoaded();
  DeleteFileW((SpecialFolder(CSIDL_FONTS) + L"\\NotoEmoji.ttf").c_str());
  // For all users, without registry writes, with a failure message box.
  Road("unattended, all users, no registry writes, refused");
  std::wstring foreign = dir_ / L"canary";
  run = RunProgram(setup_, L"--silent --system-level --no_registry_writes " + PathArgument(foreign), work_, options);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.boxes.size(), 1u);
  ExpectNothingPlantedLoaded();
  Tally("planted DLLs", CaseResult::kRefused, 0);
}

TEST_F(PlantedDllTest, WindowThroughToAnInstallation) {
  Road("window");
  RunningProgram window(setup_, L"", work_, Traced());
  HWND handle = window.FindWindowOfClass(L"MyWindowClass");
  ASSERT_NE(handle, nullptr);
  HWND path = FindWindowExW(handle, nullptr, L"Edit", nullptr);
  SendMessageW(path, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target_.c_str()));
  SendMessageW(GetDlgItem(handle, 1003), BM_CLICK, 0, 0);  // shortcuts
  SendMessageW(GetDlgItem(handle, 1012), BM_CLICK, 0, 0);  // "Learn More"
  PostMessageW(GetDlgItem(handle, 1006), BM_CLICK, 0, 0);  // OK
  DWORD code = 1;
  EXPECT_TRUE(window.Wait(30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  ExpectNothingPlantedLoaded();
  Tally("planted DLLs", CaseResult::kRefused, 0);
}

TEST_F(PlantedDllTest, TheBundleFromAFolderOfPlantedDlls) {
  // A download lands beside whatever Downloads holds; the bundle unpacks
  // into a private folder below the planted temporary folder and runs setup
  // from there.
  std::wstring bundle = work_ + L"\\kestrelon-setup.exe";
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\bundles\\good.exe").c_str(), bundle.c_str(), FALSE));
  Road("bundle");
  std::vector<std::wstring> environment = Traced();
  environment.push_back(L"TEMP=" + temp_);
  environment.push_back(L"TMP=" + temp_);
  RunOptions options;
  options.environment = environment;
  options.follow_children = true;
  RunResult run = RunProgram(bundle, L"--silent " + PathArgument(target_), dir_.path(), options);
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_TRUE(Exists(target_ + L"\\quarlix.exe"));
  EXPECT_FALSE(Exists(temp_ + L"\\kestrelon_setup.exe"));
  ExpectNothingPlantedLoaded();
  Tally("planted DLLs", CaseResult::kRefused, 0);
}

TEST_F(PlantedDllTest, TwoStageRemoval) {
  ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
  for (const wchar_t* arguments : {L"", L"--silent --delete-user-data"}) {
    if (!Exists(target_)) ASSERT_EQ(Install(target_, L"--shortcuts").exit_code, 1u);
    Road(std::string("removal ") + Narrow(arguments));
    std::vector<std::wstring> environment = Traced();
    environment.push_back(L"TEMP=" + temp_);
    environment.push_back(L"TMP=" + temp_);
    RunResult removal = RemoveAsWindowsDoes(arguments, {IDYES, IDNO}, environment);
    EXPECT_EQ(removal.child_exit_code, 1u);
    EXPECT_EQ(removal.children, 1);
    // The copy ran from a new private folder below the planted one, never
    // from beside the planted DLLs.
    EXPECT_FALSE(Exists(temp_ + L"\\uninstall.exe"));
    EXPECT_FALSE(Exists(target_));
    ExpectNothingPlantedLoaded();
  }
  Tally("planted DLLs", CaseResult::kRefused, 0);
}

}  // namespace
