// Links met inside a tree that is removed: which ones may go on their own,
// and opening one as itself, never what it leads to.
#pragma once
#include <windows.h>

#include "nt_file.h"

// The code for a link that cannot be removed on its own.
const DWORD kLinkNotRemovableError = ERROR_NOT_A_REPARSE_POINT;
enum LinkKind {
  // A junction, a symbolic link, or a file of another reparse kind: removing
  // the entry takes the link away and never what it points to.
  kLinkRemovable,
  // A link that cannot be removed on its own here: a Unix symbolic link under
  // Wine (its reparse data cannot be read, and removing it there reaches the
  // folder it points to), a folder that opens as another one, or a folder
  // reparse point that is no link. It is left alone, and the tree that holds
  // it counts as not deletable.
  kLinkNotRemovable,
};

// The decision itself: for a reparse tag that could be read (|tag_known|) or
// not, on a folder or a file.
LinkKind LinkKindForTag(BOOL tag_known, DWORD tag, BOOL is_folder);

// What to open an entry with these listed attributes as.
NtOpenKind OpenKindFor(DWORD attributes);

// The kind of the link held open as itself by |link|, whose listed
// attributes are |attributes|.
LinkKind ClassifyOpenLink(HANDLE link, DWORD attributes);

// Opens the link |at| itself (never what it leads to) with |access|, and
// refuses one that is not ours to remove: ERROR_SUCCESS with |*link|, or
// kLinkNotRemovableError, or the error of the open.
DWORD OpenRemovableLink(const RelativeName& at, DWORD attributes, DWORD access, HANDLE* link);
