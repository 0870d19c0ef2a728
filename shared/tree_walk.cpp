#include "tree_walk.h"

#include "handles.h"
#include "nt_file.h"
#include "path_shape.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD kListRights = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
const DWORD kChangeRights = DELETE | FILE_WRITE_ATTRIBUTES;

WalkListedHook ListedHook = NULL;
void* ListedHookContext = NULL;

struct Walk {
  wchar_t path[kPathCapacity + 2];  // the current path
  size_t root_length;
  wchar_t final_path[kFinalPathCapacity];  // the current folder's final path, when known
  BOOL final_known;
  DWORD flags;
  WalkVisitor visitor;
  void* context;
  wchar_t* failed_at;  // where the walk's own open or listing failed, or NULL
};

DWORD NoteFailure(Walk* walk, DWORD status) {
  if (walk->failed_at != NULL && CopyBounded(walk->failed_at, kPathCapacity, walk->path) != kBoundedOk) {
    walk->failed_at[0] = L'\0';
  }
  return status;
}

int CompareIgnoringCase(const wchar_t* a, int a_length, const wchar_t* b, int b_length) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, a_length, b, b_length);
}

DWORD FolderRights(DWORD flags) { return kListRights | ((flags & kWalkForChange) ? kChangeRights : 0); }

// Opens the listed folder |entry| through its parent and decides whether it
// is what was listed. ERROR_SUCCESS with |*folder| held, or with |*folder|
// NULL for a link; otherwise the open's error.
DWORD OpenListedFolder(Walk* walk, const WalkEntry& entry, HANDLE* folder) {
  DWORD status = OpenRelative(entry.parent, entry.name, entry.name_length, FolderRights(walk->flags), kShareAll,
                              kOpenFolder, folder);
  // Something else than a folder stands there now: not what was listed.
  if (status == ERROR_DIRECTORY) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  DWORD attributes = 0, tag = 0;
  LONGLONG id = 0;
  status = QueryAttributeTag(*folder, &attributes, &tag);
  if (status == ERROR_SUCCESS && entry.id != 0) status = QueryFileId(*folder, &id);
  wchar_t final_path[kFinalPathCapacity];
  BOOL final_known = walk->final_known && (walk->flags & kWalkForChange) &&
                     FinalPathOf(*folder, final_path, kFinalPathCapacity);
  if (status != ERROR_SUCCESS) {
    CloseHandleAndReset(folder);
    return status;
  }
  if (!OpenedFolderIsListed(attributes, entry.id, id, final_known ? final_path : NULL,
                            final_known ? walk->final_path : NULL, entry.name, entry.name_length)) {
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
    return status == kWalkSkipContents ? ERROR_SUCCESS : status;
  }
  entry->event = kWalkFolder;
  entry->folder = folder;
  status = walk->visitor(*entry, walk->context);
  if (status == ERROR_SUCCESS) {
    // The child's final path is the parent's and its name: it was checked.
    size_t final_length = walk->final_known ? TextLength(walk->final_path) : 0;
    BOOL final_fits = walk->final_known && final_length + 1 + entry->name_length < kFinalPathCapacity;
    if (final_fits) {
      walk->final_path[final_length] = L'\\';
      CopyMemory(walk->final_path + final_length + 1, entry->name, entry->name_length * sizeof(wchar_t));
      walk->final_path[final_length + 1 + entry->name_length] = L'\0';
    }
    BOOL was_known = walk->final_known;
    walk->final_known = final_fits;
    status = WalkFolder(walk, folder, length, depth);
    walk->final_known = was_known;
    if (walk->final_known) walk->final_path[final_length] = L'\0';
  }
  if (status == ERROR_SUCCESS || status == kWalkSkipContents) {
    walk->path[length] = L'\0';
    entry->event = kWalkFolderDone;
    status = walk->visitor(*entry, walk->context);
  }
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
    entry.relative = walk->path + walk->root_length + 1;
    entry.relative_length = child_length - walk->root_length - 1;
    entry.name = walk->path + length + 1;
    entry.name_length = listed.name_length;
    entry.depth = depth + 1;
    entry.attributes = listed.attributes;
    entry.size = listed.size;
    entry.id = listed.id;
    entry.parent = folder;
    entry.folder = NULL;
    if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      entry.event = kWalkLink;
      status = walk->visitor(entry, walk->context);
    } else if (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      status = VisitFolder(walk, &entry, child_length, depth + 1);
    } else {
      entry.event = kWalkFile;
      status = walk->visitor(entry, walk->context);
    }
    if (status == kWalkSkipContents) status = ERROR_SUCCESS;
    walk->path[length] = L'\0';
  }
  FreeFolderListing(&listing);
  return status;
}

DWORD TrackDeepest(const WalkEntry& entry, void* context) {
  size_t* deepest = static_cast<size_t*>(context);
  if (entry.relative_length > *deepest) *deepest = entry.relative_length;
  return ERROR_SUCCESS;
}

DWORD StopAtFirstEntry(const WalkEntry&, void*) { return ERROR_DIR_NOT_EMPTY; }

}  // namespace

void SetWalkListedHook(WalkListedHook hook, void* context) {
  ListedHook = hook;
  ListedHookContext = context;
}

BOOL OpenedFolderIsListed(DWORD opened_attributes, LONGLONG listed_id, LONGLONG opened_id,
                          const wchar_t* child_final, const wchar_t* parent_final, const wchar_t* name,
                          size_t name_length) {
  if (opened_attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FALSE;
  if (!(opened_attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  if (listed_id != 0 && opened_id != 0 && listed_id != opened_id) return FALSE;
  if (child_final == NULL || parent_final == NULL) return TRUE;
  return FinalPathIsChild(child_final, parent_final, name, name_length);
}

BOOL FinalPathIsChild(const wchar_t* child_final, const wchar_t* parent_final, const wchar_t* name,
                      size_t name_length) {
  size_t parent_length = TextLength(parent_final);
  if (parent_length > 0 && parent_final[parent_length - 1] == L'\\') --parent_length;
  size_t child_length = TextLength(child_final);
  if (child_length != parent_length + 1 + name_length) return FALSE;
  if (child_final[parent_length] != L'\\') return FALSE;
  return CompareIgnoringCase(child_final, (int)parent_length, parent_final, (int)parent_length) == CSTR_EQUAL &&
         CompareIgnoringCase(child_final + parent_length + 1, (int)name_length, name, (int)name_length) ==
             CSTR_EQUAL;
}

BOOL OpenedChildIsNamed(HANDLE parent, HANDLE child, const wchar_t* name, size_t name_length) {
  wchar_t parent_final[kFinalPathCapacity], child_final[kFinalPathCapacity];
  if (!FinalPathOf(parent, parent_final, kFinalPathCapacity) || !FinalPathOf(child, child_final, kFinalPathCapacity)) {
    return TRUE;
  }
  return FinalPathIsChild(child_final, parent_final, name, name_length);
}

DWORD OpenFolderChecked(const wchar_t* path, DWORD access, HANDLE* out) {
  *out = NULL;
  // A short (8.3) name would not match the final path, which has long ones.
  PathBuffer full, parent;
  DWORD long_length = GetLongPathNameW(path, full, kPathCapacity);
  if ((long_length == 0 || long_length >= kPathCapacity) && CopyInto(full, path) != kBoundedOk) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  const wchar_t* name = NULL;
  DWORD rights = kListRights | access;
  if (!SplitFolderPath(full, parent, &name)) return OpenRelative(NULL, full, TextLength(full), rights, kShareAll, kOpenFolder, out);
  size_t name_length = TrimmedLength(name);
  HANDLE folder = NULL, parent_handle = NULL;
  DWORD status = OpenRelative(NULL, parent, TextLength(parent), kListRights, kShareAll, kOpenFolder, &parent_handle);
  if (status == ERROR_SUCCESS) status = OpenRelative(parent_handle, name, name_length, rights, kShareAll, kOpenFolder, &folder);
  DWORD attributes = 0, tag = 0;
  if (status == ERROR_SUCCESS) status = QueryAttributeTag(folder, &attributes, &tag);
  if (status == ERROR_SUCCESS && (!OpenedFolderIsListed(attributes, 0, 0, NULL, NULL, name, name_length) ||
                                  !OpenedChildIsNamed(parent_handle, folder, name, name_length))) {
    status = kLinkRootError;
  }
  if (status != ERROR_SUCCESS) CloseHandleAndReset(&folder);
  CloseHandleAndReset(&parent_handle);
  *out = folder;
  return status;
}

DWORD WalkHeldTree(HANDLE root, const wchar_t* root_path, DWORD flags, WalkVisitor visitor, void* context,
                   wchar_t* failed_at) {
  Walk walk;
  walk.failed_at = failed_at;
  if (failed_at != NULL) failed_at[0] = L'\0';
  if (CopyInto(walk.path, root_path) != kBoundedOk) return ERROR_FILENAME_EXCED_RANGE;
  size_t length = TextLength(walk.path);
  if (length > 0 && walk.path[length - 1] == L'\\') walk.path[--length] = L'\0';
  walk.root_length = length;
  walk.final_known = (flags & kWalkForChange) && FinalPathOf(root, walk.final_path, kFinalPathCapacity);
  walk.flags = flags;
  walk.visitor = visitor;
  walk.context = context;
  DWORD status = WalkFolder(&walk, root, length, 0);
  return status == kWalkStop ? ERROR_SUCCESS : status;
}

DWORD WalkTree(const wchar_t* root, DWORD flags, WalkVisitor visitor, void* context, wchar_t* failed_at) {
  HANDLE folder = NULL;
  DWORD status = OpenFolderChecked(root, (flags & kWalkForChange) ? kChangeRights : 0, &folder);
  if (status != ERROR_SUCCESS) return status;
  status = WalkHeldTree(folder, root, flags, visitor, context, failed_at);
  CloseHandleAndReset(&folder);
  return status;
}

DWORD DeepestRelativePath(const wchar_t* folder, size_t* deepest) {
  *deepest = 0;
  return WalkTree(folder, 0, TrackDeepest, deepest);
}

BOOL FolderIsEmpty(const wchar_t* folder) {
  DWORD status = WalkTree(folder, 0, StopAtFirstEntry, NULL);
  if (status == ERROR_SUCCESS) return TRUE;
  SetLastError(status);
  return FALSE;
}
