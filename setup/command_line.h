// The setup program's command line.
#pragma once
#include <windows.h>

struct SetupCommandLine {
  int silent;
  int install_emoji;
  int shortcuts;
  int no_registry_writes;
  int ungoogled;
  int classic_theme;
  int system_level;           // --system-level seen: installation for all users
  int default_folder_needed;  // --system-level seen while no --path= was taken yet
  const wchar_t* path;        // the first taken --path= value, pointing into |argv|; or NULL
};

// Reads |argv| (element 0, the program, is skipped). Each argument is tested
// against every option in a fixed order; an option counts when the argument
// holds its text anywhere, case-sensitively. "--path=" counts only in an
// argument of at least 8 characters, and only the first one is taken; its value
// is the argument from its eighth character on, unchanged. Touches nothing
// outside |out|.
void ParseSetupCommandLine(int argc, wchar_t** argv, SetupCommandLine* out);
