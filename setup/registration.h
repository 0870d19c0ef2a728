// The registry records that make the installed browser known to Windows.
#pragma once
#include <windows.h>

#include "step_report.h"

// Writes the document class, the browser client with its capabilities and
// install info, and the installed-programs entry under |registration_root|,
// and the registered-applications value under |scope_root| when
// "SOFTWARE\RegisteredApplications" already exists there. |target| is the
// install folder, used unchanged. Each record's result (its key, and the
// first of its writes that failed) is noted in |report|. When the document
// class or the client key cannot be created, the records after it are not
// tried. A text that would not fit whole is never written cut: for a
// command, nothing is written (reported at the document class); for the
// installed entry's texts, only the entry is left out.
void WriteRegistration(const wchar_t* target, HKEY registration_root, HKEY scope_root, StepReport* report);
