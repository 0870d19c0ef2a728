#include "reliability_fixture.h"

#include <shlobj.h>

#include "product_registry.h"
#include "registry_sandbox.h"

std::wstring Special(int csidl) {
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

namespace {
// Names and sizes at the top of |folder|, entries starting with |skip| left out.
TreeSnapshot Listing(const std::wstring& folder, const std::wstring& skip) {
  TreeSnapshot listing;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return listing;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || (!skip.empty() && name.rfind(skip, 0) == 0)) continue;
    listing[folder + L"\\" + name] = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                                         ? "<dir>"
                                         : std::to_string(entry.nFileSizeLow) + " bytes";
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return listing;
}

}  // namespace

// Bytes in which two snapshots differ: each added, removed or changed entry
// counts its larger size (a folder counts one byte).
long long ChangedBytes(const TreeSnapshot& before, const TreeSnapshot& after) {
  long long bytes = 0;
  auto size = [](const std::string& s) { return s == "<dir>" ? 1LL : static_cast<long long>(s.size()); };
  for (const auto& [name, data] : before) {
    auto it = after.find(name);
    if (it == after.end()) bytes += size(data);
    else if (it->second != data) bytes += std::max(size(data), size(it->second));
  }
  for (const auto& [name, data] : after) {
    if (before.find(name) == before.end()) bytes += size(data);
  }
  return bytes;
}

// The first names that differ between two snapshots, for failure messages.
std::string Differences(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::string out;
  int shown = 0;
  for (const auto& [name, data] : before) {
    auto it = after.find(name);
    if ((it == after.end() || it->second != data) && shown++ < 5) out += " changed or removed: " + Narrow(name);
  }
  for (const auto& [name, data] : after) {
    if (before.find(name) == before.end() && shown++ < 5) out += " added: " + Narrow(name);
  }
  return out;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c < 128 && c >= 32) ? static_cast<char>(c) : '?';
  return out;
}

void Reliability::SetUp() {
  WipeProductRegistry();
  work_ = dir_.path();
  setup_ = dir_ / L"kestrelon_setup.exe";
  uninstaller_ = dir_ / L"runner\\uninstall.exe";
  MakeFolders(dir_ / L"runner");
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\kestrelon_setup.exe").c_str(), setup_.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW((ProgramFolder() + L"\\uninstall.exe").c_str(), uninstaller_.c_str(), FALSE));
  MakeSamplePayload(work_, ProgramFolder() + L"\\uninstall.exe");
  MakeFolders(dir_ / L"canary\\inner");
  WriteFileText(dir_ / L"canary\\precious.txt", "keep me");
  WriteFileText(dir_ / L"canary\\inner\\more.txt", "keep me too");
  MakeFolders(dir_ / L"Local\\Kestrelon\\User Data\\Default");
  WriteFileText(dir_ / L"Local\\Kestrelon\\User Data\\Default\\Bookmarks", "user data");
  MakeFolders(dir_ / L"Local\\Other");
  WriteFileText(dir_ / L"Local\\Other\\keep.txt", "another program's data");
  PoseAsWindows(L"kestrelon_setup.exe", L"win10");
  PoseAsWindows(L"uninstall.exe", L"win10");
}

void Reliability::TearDown() {
  WipeProductRegistry();
  PoseAsWindows(L"kestrelon_setup.exe", L"");
  PoseAsWindows(L"uninstall.exe", L"");
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS})
    DeleteFileW((Special(csidl) + L"\\Kestrelon.lnk").c_str());
}

TreeSnapshot Reliability::Outside(const std::wstring& owned) {
  TreeSnapshot all;
  for (const auto& [name, data] : Snapshot(work_)) {
    if (name.rfind(L"runner", 0) == 0) continue;
    if (!owned.empty() && (name == owned || name.rfind(owned + L"\\", 0) == 0)) continue;
    all[L"work\\" + name] = data;
  }
  for (int csidl : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_APPDATA}) {
    for (const auto& [name, data] : Listing(Special(csidl), L"")) all[name] = data;
  }
  for (const auto& [name, data] : Listing(TempFolder(), L"kt_")) all[name] = data;
  return all;
}

std::wstring Reliability::PathArgument(const std::wstring& path) {
  // A backslash before the closing quote would escape it: double it.
  std::wstring value = path;
  if (!value.empty() && value.back() == L'\\') value += L'\\';
  return L"\"--path=" + value + L"\"";
}

RunResult Reliability::Install(const std::wstring& target, const std::wstring& extra) {
  RunResult run = RunProgram(setup_, L"--silent " + PathArgument(target) + (extra.empty() ? L"" : L" " + extra), work_);
  EXPECT_FALSE(run.timed_out);
  return run;
}

RunResult Reliability::Remove(std::vector<int> answers) {
  RunOptions options;
  options.answers = answers;
  options.environment = {L"LOCALAPPDATA=" + (dir_ / L"Local")};
  RunResult run = RunProgram(uninstaller_, L"--payload", work_, options);
  EXPECT_FALSE(run.timed_out);
  return run;
}
