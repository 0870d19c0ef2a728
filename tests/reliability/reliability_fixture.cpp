/*
 * Plants files that a stray write or deletion would hit, and measures whether anything outside a
 * named folder changed. A case calls Outside before and after it runs a program, with the same
 * |owned| both times, then gives the two maps to ChangedBytes for the amount and to Differences
 * for the names. The work folder is taken whole through Snapshot, while the special folders and
 * the temp folder are listed one level deep by name and size.
 */
#include "reliability_fixture.h"

#include <shlobj.h>

#include "product_registry.h"
#include "registry_sandbox.h"

namespace {
// Names and sizes at the top of |folder|, entries starting with |skip| left out.
TreeSnapshot Listing(const std::wstring& folder, const std::wstring& skip) {
  TreeSnapshot listing;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return listing;
  do {
    std::wstring name = entry.cFileName;
    // An empty |skip| needs its own test, because rfind with an empty string at position 0 matches
    // every name and would leave the listing empty.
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
  // A folder is stored as the text "<dir>", which would measure five, so it is counted as one
  // instead.
  auto size = [](const std::string& s) { return s == "<dir>" ? 1LL : static_cast<long long>(s.size()); };
  for (const auto& [name, data] : before) {
    auto it = after.find(name);
    if (it == after.end()) bytes += size(data);
    else if (it->second != data) bytes += std::max(size(data), size(it->second));
  }
  // Only added names are counted here; names in both maps were compared in the first loop and
  // would count twice.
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
    // The counter rises only when the entry differs, since && stops earlier. Both loops share it,
    // so five names are shown in total, changed or removed ones first.
    if ((it == after.end() || it->second != data) && shown++ < 5) out += " changed or removed: " + Narrow(name);
  }
  for (const auto& [name, data] : after) {
    if (before.find(name) == before.end() && shown++ < 5) out += " added: " + Narrow(name);
  }
  return out;
}

void Reliability::SetUp() {
  // The base class holds the folders used below, so its SetUp has to come first.
  ProductTest::SetUp();
  MakeFolders(dir_ / L"canary\\inner");
  WriteFileText(dir_ / L"canary\\precious.txt", "keep me");
  WriteFileText(dir_ / L"canary\\inner\\more.txt", "keep me too");
  MakeFolders(local_ + L"\\Kestrelon\\User Data\\Default");
  WriteFileText(local_ + L"\\Kestrelon\\User Data\\Default\\Bookmarks", "user data");
  MakeFolders(local_ + L"\\Other");
  WriteFileText(local_ + L"\\Other\\keep.txt", "another program's data");
}

TreeSnapshot Reliability::Outside(const std::wstring& owned) {
  TreeSnapshot all;
  for (const auto& [name, data] : Snapshot(work_)) {
    if (name.rfind(L"runner", 0) == 0) continue;
    // The backslash keeps the match to whole folder names: with |owned| "new", "new\deeper" is
    // left out but "newer" is still compared.
    if (!owned.empty() && (name == owned || name.rfind(owned + L"\\", 0) == 0)) continue;
    // The prefix keeps these relative names apart from the full paths that Listing adds to the
    // same map.
    all[L"work\\" + name] = data;
  }
  for (int csidl : {CSIDL_WINDOWS, CSIDL_PROGRAM_FILES, CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_APPDATA}) {
    for (const auto& [name, data] : Listing(SpecialFolder(csidl), L"")) all[name] = data;
  }
  for (const auto& [name, data] : Listing(TempFolder(), L"kt_")) all[name] = data;
  return all;
}
