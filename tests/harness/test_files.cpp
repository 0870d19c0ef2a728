/*
 * Builds, reads back and removes folder trees on disk for the tests, and turns such a tree into
 * the text of a file list or parses a list again. The shared form is a map from relative path to
 * contents, with "<dir>" as the value of a folder: SnapshotInto fills it from disk,
 * MakeSamplePayload writes it out, and ListText and SizesOf derive texts and sizes from it.
 * SizesOf and ListedEntries give the same shape, so a tree and its list can be compared directly.
 * The file helpers do not throw on a failed call; it shows later as a marker text or a missing
 * entry.
 */
#include "test_files.h"

#include <objbase.h>
#include <shellapi.h>

#include <vector>

#include "content_hash.h"
#include "unix_link.h"

namespace {
// Walks depth first and adds to |out|; |relative| is empty for the root, so keys carry no leading
// backslash. A folder that cannot be listed adds nothing below it, and a missing root therefore
// gives an empty snapshot.
void SnapshotInto(const std::wstring& root, const std::wstring& relative, TreeSnapshot* out) {
  WIN32_FIND_DATAW entry;
  std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = relative.empty() ? name : relative + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*out)[child] = "<dir>";
      // A folder link is recorded but not entered: its target may lie outside the tree, and a link
      // to a parent would make the recursion go round.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) SnapshotInto(root, child, out);
    } else {
      (*out)[child] = ReadFileBytes(root + L"\\" + child);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

const wchar_t kLongName[] =
    L"a file with a rather long name that still fits well below the limit of the file system.txt";
}  // namespace

// StringFromGUID2 writes 38 characters with the braces; taking 36 from index 1 drops both.
std::wstring NewGuidText() {
  GUID guid;
  CoCreateGuid(&guid);
  wchar_t text[64];
  StringFromGUID2(guid, text, 64);
  return std::wstring(text).substr(1, 36);
}

// GetTempPathW ends its result in a backslash, so the name follows directly. Eight digits of a new
// GUID keep folders with the same hint apart.
TempDir::TempDir(const std::wstring& hint) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"kt_" + hint + L"_" + NewGuidText().substr(0, 8);
  MakeFolders(path_);
}

TempDir::~TempDir() { RemoveTree(path_); }

// Replaces an existing file whole. The parent folder must exist, and a failed open is passed over
// in silence, so the caller finds out by reading the file back.
void WriteFileText(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing everything lets a file be read while others hold it for writing or deletion, as long
  // as their own share mode permits reading.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HANDLE HoldFile(const std::wstring& path, DWORD share) {
  return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool OpenIsRefused(const std::wstring& path, DWORD access, DWORD share) {
  // Without the backup flag a folder could not be opened, and the failure would not be a sharing
  // violation.
  HANDLE other = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other != INVALID_HANDLE_VALUE) {
    CloseHandle(other);
    return false;
  }
  // Other failures, such as a missing file or denied access, give false: they do not prove that a
  // hold stands.
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the folder bit alone would make a missing path
  // look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFolders(const std::wstring& path) {
  for (size_t at = 3; at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(path.c_str(), nullptr);
}

void RemoveTree(const std::wstring& path) {
  // Refuse anything that is not a folder of the temporary folder: a test bug
  // must not reach what the prefix holds elsewhere.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The path must be longer than the temporary folder's own, so that folder itself is refused too.
  // The comparison minds letter case.
  if (path.size() <= lstrlenW(temp) || path.compare(0, lstrlenW(temp), temp) != 0) return;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // This must come before the folder branch: a folder link has the directory attribute as well,
  // and walking into it would delete what it leads to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Under Wine a folder link is a Unix symbolic link, and RemoveDirectoryW
    // on it removes the folder it leads to when that is empty: the link
    // maker removes the link itself. Without it the link stays.
    RemoveUnixLink(path);
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // DeleteFileW refuses a read-only file, so the attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(find, &entry));
    // An open search handle keeps the folder in use, so it is closed before the folder is removed.
    // By then the children are gone, as RemoveDirectoryW takes an empty folder.
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

TreeSnapshot Snapshot(const std::wstring& root) {
  TreeSnapshot snapshot;
  SnapshotInto(root, L"", &snapshot);
  return snapshot;
}

// The binary file's text is built with its length, 4 control bytes and 6 letters, because its
// first byte is zero and would otherwise end it at once.
TreeSnapshot SamplePayloadTree() {
  return {
      {L"quarlix.exe", "MZ quarlix stand-in"},
      {L"uninstall.exe", "MZ uninstaller stand-in"},
      {L"locales", "<dir>"},
      {L"locales\\en-US.pak", "english"},
      {L"resources", "<dir>"},
      {L"resources\\nested", "<dir>"},
      {L"resources\\nested\\deeper", "<dir>"},
      {L"resources\\nested\\deeper\\data.bin", std::string("\0\1\2\3binary", 10)},
      {std::wstring(L"resources\\") + kLongName, "long"},
      {L"empty folder", "<dir>"},
  };
}

void MakeSamplePayload(const std::wstring& folder, const std::wstring& uninstaller) {
  std::wstring payload = folder + L"\\Kestrelon";
  MakeFolders(payload);
  for (const auto& [name, bytes] : SamplePayloadTree()) {
    std::wstring path = payload + L"\\" + name;
    if (bytes == "<dir>") MakeFolders(path);
  }
  // WriteFileText makes no folders; the pass above has made the parents these files need.
  for (const auto& [name, bytes] : SamplePayloadTree()) {
    if (bytes != "<dir>") WriteFileText(payload + L"\\" + name, bytes);
  }
  // Overwrites the uninstall.exe just written from the tree, which the FALSE argument permits.
  if (!uninstaller.empty()) CopyFileW(uninstaller.c_str(), (payload + L"\\uninstall.exe").c_str(), FALSE);
  WriteFileText(folder + L"\\NotoEmoji.ttf", "font stand-in");
}

std::wstring ProgramFolder() { return L"C:\\kestrelon_build"; }

std::string DigestText(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  Sha256Digest digest;
  if (OpenHashProvider(&provider) != ERROR_SUCCESS) return "<no hash provider>";
  DWORD status = BeginSha256(provider, &hash);
  if (status == ERROR_SUCCESS) status = AddToSha256(hash, bytes.data(), (DWORD)bytes.size());
  // A hash that was begun is finished even when adding the bytes failed, and the earlier error is
  // the one kept.
  if (hash != 0) {
    DWORD finished = FinishSha256(&hash, &digest);
    if (status == ERROR_SUCCESS) status = finished;
  }
  CloseHashProvider(&provider);
  if (status != ERROR_SUCCESS) return "<no digest>";
  wchar_t text[kSha256HexLength + 1];
  FormatDigest(digest, text);
  return std::string(text, text + kSha256HexLength);
}

namespace {
// One CRLF line for each listed entry, in the map's order: "D", tab, path for a folder; "F", tab,
// size, tab, path for a file, with the digest before the path when |digests| is set. A file
// locales\en-US.pak holding "english" gives F, 7 and its path.
std::string ListText(const TreeSnapshot& tree, const std::string& header, bool digests,
                     const std::vector<std::wstring>& unlisted) {
  std::string text = header + "\r\n";
  for (const auto& [relative, bytes] : tree) {
    if (relative == L"Kestrelon.files") continue;
    bool left_out = false;
    for (const std::wstring& other : unlisted) {
      // The added backslash keeps the match to whole names: "res" leaves out "res\a" but not
      // "resources".
      if (relative == other || relative.rfind(other + L"\\", 0) == 0) left_out = true;
    }
    if (left_out) continue;
    char utf8[1024];
    int length = WideCharToMultiByte(CP_UTF8, 0, relative.c_str(), (int)relative.size(), utf8, sizeof(utf8), nullptr,
                                     nullptr);
    std::string path(utf8, length > 0 ? length : 0);
    if (bytes == "<dir>") {
      text += "D\t" + path + "\r\n";
    } else {
      text += "F\t" + std::to_string(bytes.size()) + "\t" + (digests ? DigestText(bytes) + "\t" : "") + path + "\r\n";
    }
  }
  return text;
}
}  // namespace

std::string InstalledListText(const TreeSnapshot& tree, const std::string& kind,
                              const std::vector<std::wstring>& unlisted) {
  return ListText(tree, "Kestrelon file list 1 " + kind, false, unlisted);
}

std::string ReleaseListText(const TreeSnapshot& tree) {
  return ListText(tree, "Kestrelon file list 2 release", true, {});
}

void WriteInstalledList(const std::wstring& folder, const std::vector<std::wstring>& unlisted) {
  // The snapshot is taken before the list is written; a list from an earlier call is skipped by
  // ListText.
  WriteFileText(folder + L"\\Kestrelon.files", InstalledListText(Snapshot(folder), "installed", unlisted));
}

TreeSnapshot FilesOf(const std::wstring& folder) {
  TreeSnapshot tree = Snapshot(folder);
  tree.erase(L"Kestrelon.files");
  return tree;
}

std::map<std::wstring, std::string> SizesOf(const TreeSnapshot& tree) {
  std::map<std::wstring, std::string> sizes;
  for (const auto& [relative, bytes] : tree) {
    if (relative == L"Kestrelon.files") continue;
    sizes[relative] = bytes == "<dir>" ? bytes : std::to_string(bytes.size());
  }
  return sizes;
}

// Reads the form without digests, since what follows the second tab is taken whole as the path. A
// missing list and one with just a header both give an empty map.
std::map<std::wstring, std::string> ListedEntries(const std::wstring& folder) {
  std::map<std::wstring, std::string> entries;
  std::string text = ReadFileBytes(folder + L"\\Kestrelon.files");
  if (text == "<missing>") return entries;
  // |at| stands on the line break before the next entry, so the first search skips the header. The
  // loop ends when nothing follows the last break.
  size_t at = text.find('\n');
  while (at != std::string::npos && at + 1 < text.size()) {
    size_t end = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string size = "<dir>", path;
    if (line.rfind("D\t", 0) == 0) {
      path = line.substr(2);
    } else if (line.rfind("F\t", 0) == 0) {
      // In "F", tab, "7", tab, path, the second tab is at 3: the size is the one character from 2,
      // and the path starts at 4.
      size_t tab = line.find('\t', 2);
      size = line.substr(2, tab - 2);
      path = line.substr(tab + 1);
    }
    wchar_t wide[1024];
    int length = MultiByteToWideChar(CP_UTF8, 0, path.data(), (int)path.size(), wide, 1024);
    entries[std::wstring(wide, length > 0 ? length : 0)] = size;
    at = end;
  }
  return entries;
}
