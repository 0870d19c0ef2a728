#include "registry_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <size_t N>
std::vector<std::wstring> Listed(const record_keys::Packed<N>& keys) {
  std::vector<std::wstring> names;
  for (const wchar_t* key = keys.text; *key != L'\0'; key += wcslen(key) + 1) names.push_back(key);
  EXPECT_EQ(keys.text[N - 1], L'\0') << "the text ends with an empty name";
  return names;
}

// The keys below a client or class that the rows make, as the removals
// delete them (the client or class itself goes last): each key after the
// keys below it, so that none still has a subkey when its turn comes.
TEST(RegistryRecordsTest, TheRemovalsDeleteEveryKeyTheRowsMakeDeepestFirst) {
  EXPECT_EQ(Listed(kClientRecordKeys),
            (std::vector<std::wstring>{L"Capabilities\\FileAssociations", L"Capabilities\\StartMenu",
                                       L"Capabilities\\URLAssociations", L"Capabilities", L"DefaultIcon",
                                       L"InstallInfo", L"shell\\open\\command", L"shell\\open", L"shell"}));
  EXPECT_EQ(Listed(kClassRecordKeys),
            (std::vector<std::wstring>{L"DefaultIcon", L"shell\\open\\command", L"shell\\open", L"shell"}));
}

TEST(RegistryRecordsTest, EveryRowLiesBelowItsBase) {
  for (const RegistryRecord& record : kRegistryRecords) {
    std::wstring key = record.key, base = RecordBasePath(record.base);
    EXPECT_EQ(key.compare(0, base.size(), base), 0) << std::string(key.begin(), key.end());
    EXPECT_TRUE(key.size() == base.size() || base.empty() || key[base.size()] == L'\\');
    EXPECT_GT(record.count, 0u);
  }
}

struct FolderTextCase {
  const char* name;
  const FolderText* text;
  size_t folder_length;  // "C:\" and then "l"s
  const wchar_t* tail;   // what the text ends with, or nullptr: it does not fit
};

class FolderTextTest : public ::testing::TestWithParam<FolderTextCase> {};

TEST_P(FolderTextTest, IsWholeOrNothing) {
  std::wstring folder = L"C:\\" + std::wstring(GetParam().folder_length - 3, L'l');
  wchar_t out[kRecordTextCapacity];
  wmemset(out, L'x', kRecordTextCapacity);
  BOOL made = MakeFolderText(*GetParam().text, folder.c_str(), out, kRecordTextCapacity);
  if (GetParam().tail == nullptr) {
    EXPECT_FALSE(made);
    EXPECT_EQ(out[0], L'\0') << "a text that does not fit is never left cut";
    return;
  }
  ASSERT_TRUE(made);
  std::wstring text = out, tail = GetParam().tail;
  EXPECT_EQ(text.find(folder), GetParam().text->before[0] == L'"' ? 1u : 0u);
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FolderTextTest,
    ::testing::Values(
        // A path's limit: 247 characters and "\quarlix.exe" make 259, the most a path may have.
        FolderTextCase{"DisplayIconFits", &kDisplayIcon, 247, L"ll\\quarlix.exe"},
        FolderTextCase{"DisplayIconCut", &kDisplayIcon, 248, nullptr},
        FolderTextCase{"OpenCommand", &kOpenCommand, 260, L"\\quarlix.exe\" --single-argument %1"},
        FolderTextCase{"QuietUninstall", &kQuietUninstallCommand, 30,
                       L"\\uninstall.exe\" --silent --standard-exit-codes"},
        FolderTextCase{"FolderItself", &kFolderItself, 260, L"lll"},
        // 515 characters is the most a command may have: 478 of folder, 37 of the rest.
        FolderTextCase{"CommandAtItsLimit", &kReinstallCommand, 478, L"--make-default-browser"},
        FolderTextCase{"CommandPastItsLimit", &kReinstallCommand, 479, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
