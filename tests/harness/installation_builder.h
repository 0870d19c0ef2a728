// An installation made by hand, as setup would have left it: the one way the
// fixtures build the earlier installation a run then finds.
#pragma once
#include <windows.h>

#include <string>

#include "test_files.h"

// The open command that setup records for an installation in |folder|.
std::wstring OpenCommandFor(const std::wstring& folder);

struct HandMadeInstallation {
  // What setup installed: relative path -> the file's bytes, or "<dir>".
  TreeSnapshot files;
  // Entries of the user's, added after the list was written: unlisted.
  TreeSnapshot users_entries;
  // The root whose browser record (its open command) names the folder; none
  // when the installation is not registered.
  HKEY registered_in = nullptr;
};

// Makes |installation| in |folder|: its files, their list, the user's entries
// and, when asked, the browser's record.
void MakeInstallation(const std::wstring& folder, const HandMadeInstallation& installation);
