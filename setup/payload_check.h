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
  size_t deepest;       // the longest path below the folder, relative to it
};

// Walks |folder| once into |payload| (freed by FreePayload in every case).
// Links are refused (ERROR_NOT_A_REPARSE_POINT): a release holds plain files.
// ERROR_SUCCESS or the walk's error, with |failed_at| naming where.
DWORD SurveyPayload(const wchar_t* folder, Payload* payload, PathBuffer failed_at);
void FreePayload(Payload* payload);

// When the payload folder carries a release list: every entry of the
// payload must be listed with its size and every listed entry must be
// there. ERROR_SUCCESS (also without a release list), ERROR_INVALID_DATA
// with |problem| for a malformed list, or the code of the first difference
// with |entry| naming it.
DWORD CheckPayloadAgainstList(const Payload& payload, ListProblem* problem, PathBuffer entry);

// ERROR_SUCCESS when the staged copy |staged| holds the payload exactly:
// every file and folder of it, each file with its size, and nothing else (a
// shell copy can skip what it cannot read and still report success, and
// nothing may have been dropped into the copy). Clears the read-only
// attribute of what was copied. Otherwise the code of the first difference,
// with |entry| naming the entry of |staged|.
DWORD CheckCopy(const wchar_t* staged, const Payload& payload, PathBuffer entry);
