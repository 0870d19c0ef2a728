// Restricts where this process looks for DLLs loaded by name: the system folder
// only, never the program's own folder or the current directory. Called first
// thing by both programs: setup runs from Downloads and the uninstaller from
// the temporary folder, where other programs can drop files. Where Windows has
// no SetDefaultDllDirectories (XP, Vista, 7 without KB2533623), a load by name
// still looks in the program's folder first: PreloadSystemLibraries
// (system_library.h) covers what Windows' own libraries load that way.
#pragma once

#include <windows.h>

void RestrictDllSearch();

// RestrictDllSearch, or with |default_directories| FALSE what it does where
// Windows has no SetDefaultDllDirectories: the road that tests take on
// systems (Wine among them) that have it.
void RestrictDllSearchAs(BOOL default_directories);
