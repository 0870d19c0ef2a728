// The registry records that make the installed browser known to Windows.
#pragma once
#include <windows.h>

// Writes the document class, the browser client with its capabilities and
// install info, and the installed-programs entry under |registration_root|,
// and the registered-applications value under |scope_root| when
// "SOFTWARE\RegisteredApplications" already exists there. |target| is the
// install folder, used unchanged. Best effort: results are not reported.
void WriteRegistration(const wchar_t* target, HKEY registration_root, HKEY scope_root);
