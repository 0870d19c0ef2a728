#include "installation_builder.h"

#include "registry_sandbox.h"
#include "test_names.h"

std::wstring OpenCommandFor(const std::wstring& folder) {
  return L"\"" + folder + L"\\quarlix.exe\" --single-argument %1";
}

namespace {

// Writes |tree| below |folder|; a folder is named before what it holds.
void WriteTree(const std::wstring& folder, const TreeSnapshot& tree) {
  for (const auto& [relative, bytes] : tree) {
    if (bytes == "<dir>") {
      MakeFolders(folder + L"\\" + relative);
    } else {
      WriteFileText(folder + L"\\" + relative, bytes);
    }
  }
}

}  // namespace

void MakeInstallation(const std::wstring& folder, const HandMadeInstallation& installation) {
  MakeFolders(folder);
  WriteTree(folder, installation.files);
  WriteInstalledList(folder);
  WriteTree(folder, installation.users_entries);
  if (installation.registered_in != nullptr) {
    SetStringValue(installation.registered_in, kOpenCommandPath, nullptr, OpenCommandFor(folder));
  }
}

void MakeListedInstallation(const std::wstring& folder) {
  MakeSamplePayload(folder + L".payload");
  HandMadeInstallation installation;
  installation.files = Snapshot(folder + L".payload\\Kestrelon");
  RemoveTree(folder + L".payload");
  MakeInstallation(folder, installation);
}
