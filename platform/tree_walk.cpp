/*
 * Walks a folder tree by recursion between WalkFolder, which lists a held folder and reports its
 * entries, and VisitFolder, which opens a subfolder through its parent's handle, checks it and
 * walks it in turn. One Walk record serves all levels: its path and final path grow by a name on
 * the way down and are cut back on the way up. The visitor's code steers the walk, and any code
 * but success or kWalkSkipContents unwinds every level. WalkTree opens the root and hands it to
 * WalkHeldTree; the depth and emptiness checks are small visitors on top.
 */
#include "tree_walk.h"

#include "handles.h"
#include "nt_file.h"

namespace {


WalkListedHook ListedHook = NULL;
void* ListedHookContext = NULL;

struct Walk {
  wchar_t path[kPathCapacity + 2];  // the current path
  size_t root_length;
  wchar_t final_path[kFinalPathCapacity];  // the current folder's final path, when checked
  BOOL final_checked;  // kWalkForChange where the system tells final paths
  DWORD flags;
  WalkVisitor visitor;
  void* context;
  wchar_t* failed_at;  // where the walk's own open or listing failed, or NULL
};

// Hands |status| back unchanged so that callers can note and return in one step. A path that does
// not fit leaves |failed_at| empty, not cut short.
DWORD NoteFailure(Walk* walk, DWORD status) {
  if (walk->failed_at != NULL && CopyBounded(walk->failed_at, kPathCapacity, walk->path) != kBoundedOk) {
    walk->failed_at[0] = L'\0';
  }
  return status;
}

DWORD FolderRights(DWORD flags) { return kListRights | ((flags & kWalkForChange) ? kChangeRights : 0); }

// Opens the listed folder |entry| through its parent and decides whether it
// is what was listed. ERROR_SUCCESS with |*folder| held, or with |*folder|
// NULL for a link; otherwise the open's error.
DWORD OpenListedFolder(Walk* walk, const WalkEntry& entry, HANDLE* folder) {
  DWORD status = OpenRelative({entry.parent, entry.name, entry.name_length}, FolderRights(walk->flags), kShareAll, kOpenFolder, folder);
  // Something else than a folder stands there now: not what was listed.
  if (status == ERROR_DIRECTORY) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  DWORD attributes = 0, tag = 0;
  LONGLONG id = 0;
  status = QueryAttributeTag(*folder, &attributes, &tag);
  // Without a listed ID there is nothing to compare, so |id| stays 0 and OpenedFolderIsListed
  // passes over the ID test.
  if (status == ERROR_SUCCESS && entry.id != 0) status = QueryFileId(*folder, &id);
  wchar_t final_path[kFinalPathCapacity];
  BOOL final_known = walk->final_checked && FinalPathOf(*folder, final_path, kFinalPathCapacity);
  if (status != ERROR_SUCCESS) {
    CloseHandleAndReset(folder);
    return status;
  }
  // entry.name can be used as a terminated text because walk->path ends at this very entry during
  // the visit.
  OpenedFolder opened = {attributes, entry.id, id, walk->final_checked, final_known ? final_path : NULL,
                         walk->final_path, entry.name};
  if (!OpenedFolderIsListed(opened)) {
    CloseHandleAndReset(folder);
  }
  return ERROR_SUCCESS;
}

DWORD WalkFolder(Walk* walk, HANDLE folder, size_t length, int depth);

// Visits a folder entry: before, its contents, after.
DWORD VisitFolder(Walk* walk, WalkEntry* entry, size_t length, int depth) {
  HANDLE folder = NULL;
  DWORD status = OpenListedFolder(walk, *entry, &folder);
  if (status != ERROR_SUCCESS) return NoteFailure(walk, status);
  if (folder == NULL) {
    entry->event = kWalkLink;
    status = walk->visitor(*entry, walk->context);
    // A link has no contents to skip, so that code simply means go on.
    return status == kWalkSkipContents ? ERROR_SUCCESS : status;
  }
  entry->event = kWalkFolder;
  entry->folder = folder;
  status = walk->visitor(*entry, walk->context);
  if (status == ERROR_SUCCESS) {
    // The child's final path is the parent's and its name: it was checked.
    size_t final_length = walk->final_checked ? TextLength(walk->final_path) : 0;
    // The sum counts the parent, a backslash and the name; >= keeps one more place for the
    // terminator.
    if (walk->final_checked && final_length + 1 + entry->name_length >= kFinalPathCapacity) {
      status = NoteFailure(walk, ERROR_FILENAME_EXCED_RANGE);
    } else if (walk->final_checked) {
      walk->final_path[final_length] = L'\\';
      CopyMemory(walk->final_path + final_length + 1, entry->name, entry->name_length * sizeof(wchar_t));
      walk->final_path[final_length + 1 + entry->name_length] = L'\0';
    }
    if (status == ERROR_SUCCESS) status = WalkFolder(walk, folder, length, depth);
    // Cut back whether or not the contents were walked to the end, since the next sibling's final
    // path is compared against this parent.
    if (walk->final_checked) walk->final_path[final_length] = L'\0';
  }
  // After kWalkStop or an error in the contents, the folder gets no kWalkFolderDone.
  if (status == ERROR_SUCCESS || status == kWalkSkipContents) {
    walk->path[length] = L'\0';
    entry->event = kWalkFolderDone;
    status = walk->visitor(*entry, walk->context);
  }
  // The handle stays open through the kWalkFolderDone visit, so the visitor can still act on the
  // folder by entry->folder.
  CloseHandleAndReset(&folder);
  return status;
}

// Lists the folder held as |folder|, whose path fills walk->path up to |length|.
DWORD WalkFolder(Walk* walk, HANDLE folder, size_t length, int depth) {
  FolderListing listing;
  DWORD status = ListFolder(folder, &listing);
  if (status != ERROR_SUCCESS) return NoteFailure(walk, status);
  if (ListedHook != NULL) ListedHook(walk->path, ListedHookContext);
  SIZE_T cursor = 0;
  ListedEntry listed;
  while (status == ERROR_SUCCESS && NextListedEntry(listing, &cursor, &listed)) {
    // With the root C:\a (4 characters) and the entry bc, this is 4 + 1 + 2 = 7.
    size_t child_length = length + 1 + listed.name_length;
    if (child_length > kPathCapacity - 1) {
      status = NoteFailure(walk, ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    walk->path[length] = L'\\';
    CopyMemory(walk->path + length + 1, listed.name, listed.name_length * sizeof(wchar_t));
    walk->path[child_length] = L'\0';
    WalkEntry entry;
    entry.path = walk->path;
    // The extra 1 steps over the backslash after the root. For C:\a\bc\d below C:\a the relative
    // part is bc\d, of length 9 - 4 - 1 = 4.
    entry.relative = walk->path + walk->root_length + 1;
    entry.relative_length = child_length - walk->root_length - 1;
    entry.name = walk->path + length + 1;
    entry.name_length = listed.name_length;
    entry.depth = depth + 1;
    entry.attributes = listed.attributes;
    entry.size = listed.size;
    entry.id = listed.id;
    // Valid only during the visit, as are the texts: the next entry overwrites walk->path.
    entry.parent = folder;
    entry.folder = NULL;
    // Tested before the directory bit, because a junction carries both and must not be entered.
    if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.event = kWalkLink;
      status = walk->visitor(entry, walk->context);
    } else if (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      status = VisitFolder(walk, &entry, child_length, depth + 1);
    } else {
      entry.event = kWalkFile;
      status = walk->visitor(entry, walk->context);
    }
    // Keeps a skip at one entry from ending the loop over its siblings.
    if (status == kWalkSkipContents) status = ERROR_SUCCESS;
    walk->path[length] = L'\0';
  }
  // Reached by the break above too, so a listing that was read is freed on failure as well.
  FreeFolderListing(&listing);
  return status;
}

// Folders count like files; a folder's second visit has the same length and changes nothing.
DWORD TrackDeepest(const WalkEntry& entry, void* context) {
  size_t* deepest = static_cast<size_t*>(context);
  if (entry.relative_length > *deepest) *deepest = entry.relative_length;
  return ERROR_SUCCESS;
}

// The error code serves as the answer: it ends the walk at the first entry reported, and
// FolderIsEmpty passes it on as the last error.
DWORD StopAtFirstEntry(const WalkEntry&, void*) { return ERROR_DIR_NOT_EMPTY; }

}  // namespace

void SetWalkListedHook(WalkListedHook hook, void* context) {
  ListedHook = hook;
  ListedHookContext = context;
}

BOOL OpenedFolderIsListed(const OpenedFolder& opened) {
  if (opened.opened_attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FALSE;
  if (!(opened.opened_attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  // An ID of 0 on either side means unknown and is no mismatch; the final paths, when checked,
  // still decide.
  if (opened.listed_id != 0 && opened.opened_id != 0 && opened.listed_id != opened.opened_id) return FALSE;
  if (!opened.final_checked) return TRUE;
  return opened.child_final != NULL && opened.parent_final != NULL &&
         FinalPathMatches(opened.child_final, opened.parent_final, opened.name);
}

DWORD WalkHeldTree(const HeldFolder& root, DWORD flags, WalkVisitor visitor, void* context, wchar_t* failed_at) {
  Walk walk;
  walk.failed_at = failed_at;
  if (failed_at != NULL) failed_at[0] = L'\0';
  if (CopyInto(walk.path, root.path) != kBoundedOk) return ERROR_FILENAME_EXCED_RANGE;
  size_t length = TextLength(walk.path);
  if (length > 0 && walk.path[length - 1] == L'\\') walk.path[--length] = L'\0';
  walk.root_length = length;
  // Where the system tells final paths, a walk that changes the tree compares
  // them; one that cannot be had stops it.
  walk.final_checked = (flags & kWalkForChange) && FinalPathsAvailable();
  // The root's final path is the base that the final paths of all subfolders are built on, so the
  // walk cannot start without it.
  if (walk.final_checked && !FinalPathOf(root.handle, walk.final_path, kFinalPathCapacity)) return kLinkRootError;
  walk.flags = flags;
  walk.visitor = visitor;
  walk.context = context;
  DWORD status = WalkFolder(&walk, root.handle, length, 0);
  // kWalkStop travels up through the levels like an error and turns into success only here.
  return status == kWalkStop ? ERROR_SUCCESS : status;
}

DWORD WalkTree(const wchar_t* root, DWORD flags, WalkVisitor visitor, void* context, wchar_t* failed_at) {
  // Holds the root open until WalkHeldTree has returned.
  OwnedHandle folder;
  DWORD status = OpenFolderChecked(root, (flags & kWalkForChange) ? kChangeRights : 0, folder.out());
  return status == ERROR_SUCCESS ? WalkHeldTree({folder.get(), root}, flags, visitor, context, failed_at) : status;
}

DWORD DeepestRelativePath(const wchar_t* folder, size_t* deepest) {
  *deepest = 0;
  return WalkTree(folder, 0, TrackDeepest, deepest);
}

BOOL FolderIsEmpty(const wchar_t* folder) {
  DWORD status = WalkTree(folder, 0, StopAtFirstEntry, NULL);
  // Success means that no entry was reported, since the visitor fails at the first one.
  if (status == ERROR_SUCCESS) return TRUE;
  SetLastError(status);
  return FALSE;
}
