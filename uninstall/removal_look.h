// What the uninstaller sees of the folder it removes: the run's one
// recovery, the guard's look, and what is compared when it looks again after
// the questions, for which the lock was let go.
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "path_guard.h"
#include "path_identity.h"

// What the removal of one folder works on.
struct Removal {
  PathBuffer folder;     // the installed folder, or empty when the registration named none
  FolderLook look;       // the guard's finding
  PathVerdict verdict;
  PathBuffer user_data;  // the user data folder, when it is to go and can be named
  PathBuffer first_stage_file;  // folder\uninstall.exe: the running first stage of a silent removal
};

// What a look at the folder serves.
enum LookPurpose {
  kLookToAsk,     // the question only: nothing is checked for a change yet
  kLookToRemove,  // the removal that follows, with everything it will change
};

// The guard's look at removal->folder, into removal->look and
// removal->verdict (kPathAccepted, and nothing looked at, when the
// registration named no folder). |waiting_file| is the waiting first stage's
// own file, which may stand (NULL when none waits).
void LookAtFolder(Removal* removal, LookPurpose purpose, const wchar_t* waiting_file);

// The run's first look, under the lock, after the run's one recovery: what
// stopped runs left beside the folder is finished first, and what was left as
// it is told in a box. A stopped update stays (it is setup's to undo) and
// makes the verdict kPathStoppedUpdate: until it is undone nothing is sure.
void RecoverThenLook(Removal* removal, LookPurpose purpose, const wchar_t* waiting_file);

// Under the lock taken again: TRUE when another run's work folder stands
// beside the folder, begun while the lock was let go. Nothing of it is
// finished here; that is for a later run's recovery. A stopped update makes
// the verdict kPathStoppedUpdate, as on the first look.
BOOL WorkBegunMeanwhile(Removal* removal);

// The verdict refuses the folder: nothing of it may go.
BOOL Refused(const Removal& removal);

// The folder is accepted and holds an installation (listed, or from before
// the list): there is something to set aside.
BOOL HoldsInstallation(const Removal& removal);

// What the first look found, to compare with the look after the questions.
struct FirstLook {
  FolderState state;
  PathVerdict verdict;
  BOOL list_known;
  FileIdentity list;  // a new list is a new installation, even with the same text
};

FirstLook Remember(const Removal& removal);

// TRUE when |removal|'s look finds what |first| did: the same verdict, state
// and list.
BOOL LooksAsFirst(const Removal& removal, const FirstLook& first);
