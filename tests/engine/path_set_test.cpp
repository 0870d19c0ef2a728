// The walk over a set of paths gives each path once, in the order added,
// and stops after the last; an empty set gives none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ownership.h"

namespace {

std::vector<std::wstring> Walk(const PathSet& set) {
  std::vector<std::wstring> seen;
  for (const wchar_t* at = FirstPath(set); at != nullptr; at = NextPath(set, at)) seen.push_back(at);
  return seen;
}

TEST(PathSetWalk, EachPathOnceInOrder) {
  PathSet set = {};
  EXPECT_TRUE(Walk(set).empty());
  const std::vector<std::wstring> paths = {L"a", L"Default\\Bookmarks", L"", L"z"};
  for (const std::wstring& path : paths) ASSERT_TRUE(AddToPathSet(&set, path.c_str(), path.size()));
  // An empty path is a path too: the walk counts by the set, not by the text.
  EXPECT_EQ(Walk(set), paths);
  FreePathSet(&set);
}

TEST(PathSetWalk, AGrownBlockIsWalkedWhole) {
  PathSet set = {};
  std::vector<std::wstring> paths;
  for (int i = 0; i < 3000; ++i) paths.push_back(L"entry " + std::to_wstring(i));
  for (const std::wstring& path : paths) ASSERT_TRUE(AddToPathSet(&set, path.c_str(), path.size()));
  EXPECT_EQ(Walk(set), paths);
  FreePathSet(&set);
}

}  // namespace
