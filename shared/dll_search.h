// Restricts where this process looks for DLLs loaded by name: the system folder
// only, never the program's own folder or the current directory. Called first
// thing by both programs; the uninstaller runs from the temporary folder, where
// other programs can drop files.
#pragma once

void RestrictDllSearch();
