// The setup program's command line.
#pragma once
#include <windows.h>

#include "setup_options.h"

struct SetupCommandLine {
  SetupOptions options;       // path: the first taken --path= value, pointing into |argv|, or NULL
  int silent;                 // --silent: one unattended installation
  int system_level;           // --system-level: installation for all users
  int user_level;             // --user-level: installation for the current user
  int default_folder_needed;  // --system-level or --user-level seen while no --path= was taken yet
  int standard_exit_codes;    // --standard-exit-codes: 0 on success, a code of its own for each failure
  int suppress_boxes;         // --suppress-boxes: no message box in unattended mode
  const wchar_t* log;         // the first --log= value, pointing into |argv|, or NULL
};

// Reads |argv| (element 0, the program, is skipped). Each argument is tested
// against every option in a fixed order; an option counts when the argument
// holds its text anywhere, case-sensitively. "--path=" counts only in an
// argument of at least 8 characters, and only the first one is taken; its
// value is the argument from its eighth character on, unchanged. "--log="
// counts in an argument that begins with it and has a value. The argument
// that gives --path= or --log= its value is only that value: no other option
// is looked for in it. Touches nothing outside |out|.
void ParseSetupCommandLine(int argc, wchar_t** argv, SetupCommandLine* out);
