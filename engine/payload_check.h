// The payload: the release's folder "Kestrelon" beside setup. It is walked
// once; that one walk gives the installed-files list of the new installation,
// its deepest path, what the release's own list is checked against, and what
// the staged copy must hold, entry for entry.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "install_list.h"

struct Payload {
  PathBuffer folder;    // the payload folder
  ListWriter list;      // its files and folders, as the new installation's list
  InstallList entries;  // the same, for lookups
  InstallList release;  // the release list it carries, once checked; no entries when none
  size_t deepest;       // the longest path below the folder, relative to it
};

// The code for a staged file whose contents are not the ones its release
// list's digest gives: the payload differs from its list, as a file of
// another size does, though only the copy can tell.
const DWORD kContentsDifferError = ERROR_FILE_CORRUPT;

// Walks |folder| once into |payload| (freed by FreePayload in every case).
// Links are refused (ERROR_NOT_A_REPARSE_POINT): a release holds plain files.
// ERROR_SUCCESS or the walk's error, with |failed_at| naming where.
DWORD SurveyPayload(const wchar_t* folder, Payload* payload, PathBuffer failed_at);
void FreePayload(Payload* payload);

// When the payload folder carries a release list: every entry of the
// payload must be listed with its size and every listed entry must be
// there. ERROR_SUCCESS (also without a release list), ERROR_INVALID_DATA
// with |problem| for a malformed list, or the code of the first difference
// with |entry| naming it. On success the list stays in payload->release, for
// the digests that CheckCopy compares. The payload's own contents are not
// hashed here: they could still change before the copy reads them.
DWORD CheckPayloadAgainstList(Payload* payload, ListProblem* problem, PathBuffer entry);

// ERROR_SUCCESS when the staged copy |staged| holds the payload exactly:
// every file and folder of it, each file with its size, and nothing else (a
// shell copy can skip what it cannot read and still report success, and
// nothing may have been dropped into the copy). When the release list gives
// digests, each staged file's SHA-256, read through the check's own handle,
// must be its list's (the stage is setup's and protected: what is read here
// is what is swapped in). Clears the read-only attribute of what was copied.
// Otherwise the code of the first difference, with |entry| naming the entry
// of |staged|; for kContentsDifferError the entry relative to the payload,
// after the staged path is logged.
DWORD CheckCopy(const wchar_t* staged, const Payload& payload, PathBuffer entry);
