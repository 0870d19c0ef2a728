/*
 * Checks the shell helpers where a fixed-size buffer runs out: a list either holds the whole path
 * and both terminators or is refused with an empty first element, and a failed join or folder
 * lookup leaves an empty string. The copy test feeds two such lists to ShellCopyTree and compares
 * snapshots.
 */
#include "shell_ops.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace {

TEST(ShellList, PathFollowedByTwoTerminators) {
  ShellList list;
  ASSERT_TRUE(MakeShellList(list, L"C:\\a"));
  // The length is passed because a plain conversion would stop at the first terminator.
  EXPECT_EQ(std::wstring(list, 6), std::wstring(L"C:\\a\0\0", 6));
}

TEST(ShellList, LongestPathStillEndsInTwoTerminators) {
  // 3 + 256 = 259 characters, so the terminators land at 259 and 260.
  std::wstring path = L"C:\\" + std::wstring(256, L'p');
  ShellList list;
  ASSERT_TRUE(MakeShellList(list, path.c_str()));
  EXPECT_EQ(list[259], L'\0');
  EXPECT_EQ(list[260], L'\0');
  EXPECT_EQ(std::wstring(list), path);
}

TEST(ShellList, RefusesAPathThatWouldBeCut) {
  std::wstring path = L"C:\\" + std::wstring(257, L'p');
  ShellList list;
  EXPECT_FALSE(MakeShellList(list, path.c_str()));
  EXPECT_EQ(list[0], L'\0');
}

TEST(ShellOps, CopiesATree) {
  TempDir dir(L"shell");
  MakeSamplePayload(dir.path());
  ShellList from, to;
  ASSERT_TRUE(MakeShellList(from, (dir / L"Kestrelon\\*").c_str()));
  ASSERT_TRUE(MakeShellList(to, (dir / L"copy").c_str()));
  ShellResult copy = ShellCopyTree(from, to);
  EXPECT_EQ(copy.code, 0);
  EXPECT_FALSE(copy.aborted);
  EXPECT_EQ(Snapshot(dir / L"copy"), SamplePayloadTree());
  EXPECT_EQ(Snapshot(dir / L"Kestrelon"), SamplePayloadTree());
}

TEST(ShellOps, JoinPathRefusesToCut) {
  wchar_t out[8];
  // 4 + 1 + 2 characters and the terminator fill all 8.
  EXPECT_TRUE(JoinPath(out, 8, L"C:\\a", L"bc"));
  EXPECT_EQ(std::wstring(out), L"C:\\a\\bc");
  EXPECT_FALSE(JoinPath(out, 8, L"C:\\a", L"bcd"));
  EXPECT_EQ(out[0], L'\0');
}

TEST(ShellOps, SpecialFolderThatCannotBeHadLeavesNothing) {
  PathBuffer path;
  // Filled first, so an empty string shows that the call cleared it.
  for (wchar_t& c : path) c = L'#';
  EXPECT_TRUE(FAILED(GetSpecialFolder(0x7FFF /* no such folder */, path)));
  EXPECT_EQ(path[0], L'\0');
}

}  // namespace
