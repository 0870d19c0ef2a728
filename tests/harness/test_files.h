// Temp folders, sample payloads and byte-for-byte snapshots of folder trees.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

// A new GUID as 36 characters, without braces: unique names for test folders,
// registry sandboxes and requests.
std::wstring NewGuidText();

// A fresh folder under the temporary folder, removed with everything in it at
// the end. Its path never ends in a backslash.
class TempDir {
 public:
  explicit TempDir(const std::wstring& hint = L"t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

void WriteFileText(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);  // "<missing>" when it cannot be read
bool Exists(const std::wstring& path);
bool IsFolder(const std::wstring& path);

// Opens |path| for reading with |share|, as a running program holds its
// files; INVALID_HANDLE_VALUE when it cannot. The caller closes it.
HANDLE HoldFile(const std::wstring& path, DWORD share);
// True when another open of |path| for |access| with |share| is now refused
// with a sharing violation: the proof, before a fault test runs, that its hold
// really stands (GENERIC_READ with no sharing: the file is held at all;
// DELETE with every sharing: it cannot be deleted).
bool OpenIsRefused(const std::wstring& path, DWORD access, DWORD share);
const DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
void MakeFolders(const std::wstring& path);
void RemoveTree(const std::wstring& path);

// Relative path -> contents ("<dir>" for folders) of everything below |root|.
using TreeSnapshot = std::map<std::wstring, std::string>;
TreeSnapshot Snapshot(const std::wstring& root);

// Makes the payload layout in |folder|: Kestrelon\quarlix.exe,
// Kestrelon\uninstall.exe (a copy of |uninstaller| when given), nested
// subfolders, a file with a long name, and NotoEmoji.ttf beside the folder.
void MakeSamplePayload(const std::wstring& folder, const std::wstring& uninstaller = L"");

// The folder inside the prefix that holds the built programs under test.
std::wstring ProgramFolder();

// Names of the payload's files, relative to the payload folder.
TreeSnapshot SamplePayloadTree();

// The text of an installed-files list of |kind| ("installed" or "release")
// for |tree|, leaving out the list itself and the entries of |unlisted|
// (relative paths, each with what lies below it).
std::string InstalledListText(const TreeSnapshot& tree, const std::string& kind,
                              const std::vector<std::wstring>& unlisted = {});
// The text of a release list of version 2 for |tree|: each file with its size
// and SHA-256 as it is now (the list itself left out).
std::string ReleaseListText(const TreeSnapshot& tree);
// The SHA-256 of |bytes| as 64 lower-case hexadecimal digits.
std::string DigestText(const std::string& bytes);
// Writes the installed list of |folder|: everything in it now but |unlisted|.
void WriteInstalledList(const std::wstring& folder, const std::vector<std::wstring>& unlisted = {});
// An installation as setup leaves it: the sample payload's files (this
// uninstall.exe a stand-in) and their list, in |folder|.
void MakeListedInstallation(const std::wstring& folder);

// What an installation holds but its list, and what its list names: the
// relative path -> "<dir>" or the size in decimal, from the list or a tree.
TreeSnapshot FilesOf(const std::wstring& folder);
std::map<std::wstring, std::string> ListedEntries(const std::wstring& folder);
std::map<std::wstring, std::string> SizesOf(const TreeSnapshot& tree);
