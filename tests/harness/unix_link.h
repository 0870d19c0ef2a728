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
