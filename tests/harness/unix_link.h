// Real links for tests. Wine 8's CreateSymbolicLinkW returns success and
// makes nothing, but Wine follows a Unix symbolic link made from the script
// side: tools/link_maker.sh, which the test fixture starts beside the prefix,
// makes them on request. A test must still prove each link before it relies
// on it, by reading through it.
#pragma once
#include <string>

// Makes a Unix symbolic link at |link| that leads to |target| (both paths on
// the prefix's drive C:). Returns an empty string, or why it failed.
std::string MakeUnixLink(const std::wstring& link, const std::wstring& target);

// Removes the Unix symbolic link at |link| (never what it leads to). Returns
// an empty string, or why it failed.
std::string RemoveUnixLink(const std::wstring& link);

// A folder swapped for a link at the moment a walk lists |folder|: |victim|
// is moved aside (to "<victim>.away") and a link to |outside| takes its name.
// Once only; |done| tells whether the moment came.
struct LinkSwap {
  std::wstring folder;   // whose listing triggers it
  std::wstring victim;   // swapped for the link
  std::wstring outside;  // where the link leads
  bool done = false;
};

// A walk's listing hook (the walk passes the folder it has listed) that
// makes the swap of |context|, a LinkSwap.
void SwapForLinkWhenListed(const wchar_t* folder, void* context);
