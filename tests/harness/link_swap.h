// A folder swapped for a link while a walk works on its tree: the one way the
// unit tests make that moment, with the proof that it came and that the link
// leads where it should.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_files.h"
#include "tree_walk.h"
#include "unix_link.h"

// Runs |action| while the walk's listing of |listed| swaps |victim| for a link
// to |outside|; then asserts that the swap took place and that the link leads
// to |outside| (|probe| is a file below |outside|, relative to it, read
// through the link), and removes the link. What the action did to |outside|
// is the caller's to check.
inline void SwapInALinkDuring(const std::wstring& listed, const std::wstring& victim, const std::wstring& outside,
                              const std::wstring& probe, const std::function<void()>& action) {
  LinkSwap swap{listed, victim, outside};
  SetWalkListedHook(SwapForLinkWhenListed, &swap);
  action();
  SetWalkListedHook(nullptr, nullptr);
  ASSERT_TRUE(swap.done) << listed << " was never listed";
  EXPECT_EQ(ReadFileBytes(victim + L"\\" + probe), ReadFileBytes(outside + L"\\" + probe))
      << "the link does not lead to " << outside;
  EXPECT_EQ(RemoveUnixLink(victim), "");
}
