// The sweep of the private folders that runs killed before their clean-up
// left under the temporary folder: a family's folder goes when it is this
// user's (made for the user alone, or on a drive that keeps no access
// lists), when no running run holds it, and when it holds only what its
// family may; everything else there is left as it is.
#pragma once
#include <windows.h>

#include "tree_walk.h"

struct StaleSweep {
  const wchar_t* stem;  // the family's names: the stem, "-" and kPrivateDigits digits
  // Rights the folder is opened with for the check, besides READ_CONTROL.
  // With DELETE, a folder that its run holds without sharing deletion is
  // refused the open, and stays.
  DWORD rights;
  WalkVisitor allowed;  // NULL, or what each entry of a folder that may go passes with ERROR_SUCCESS
  const char* step;     // the log's name for the deletion
  void (*deleted)(const wchar_t* folder);  // NULL, or what follows a deletion
};

// Deletes the stale folders of |sweep|'s family directly below |parent|,
// each deletion logged. A folder that refuses its deletion (a running
// program's file in it) stays for a later run.
void RemoveStaleFolders(const wchar_t* parent, const StaleSweep& sweep);
