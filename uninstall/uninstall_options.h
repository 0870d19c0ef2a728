// The uninstaller's command line.
#pragma once
#include <windows.h>

struct UninstallOptions {
  int payload;           // --payload: this process is the copy that removes
  int silent;            // --silent: no message box; uninstall without asking
  int delete_user_data;  // --delete-user-data: with --silent, the user data goes too
  const wchar_t* log;    // the first --log= value, pointing into |argv|, or NULL
};

// Reads |argv| from element 1 on (element 0, the program path, is never
// looked at). "--payload", "--silent" and "--delete-user-data" count when an
// argument holds them anywhere, case-sensitively; "--log=" counts in an
// argument that begins with it and has a value.
void ParseUninstallCommandLine(int argc, wchar_t** argv, UninstallOptions* out);
