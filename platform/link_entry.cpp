#include "link_entry.h"

#include "handles.h"

namespace {

// Fixed by the file system; not declared for every target version.
const DWORD kTagMountPoint = 0xA0000003L;   // IO_REPARSE_TAG_MOUNT_POINT: junctions, mounted volumes
const DWORD kTagSymlink = 0xA000000CL;      // IO_REPARSE_TAG_SYMLINK
const DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT

}  // namespace

NtOpenKind OpenKindFor(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kOpenFolder : kOpenNonFolder;
}

LinkKind LinkKindForTag(BOOL tag_known, DWORD tag, BOOL is_folder) {
  if (!tag_known) return kLinkNotRemovable;
  if (tag == kTagMountPoint || tag == kTagSymlink) return kLinkRemovable;
  // Other reparse kinds (deduplicated or cloud files...) are files in their
  // own right; a folder of such a kind may hold real contents.
  return is_folder ? kLinkNotRemovable : kLinkRemovable;
}

LinkKind ClassifyOpenLink(HANDLE link, DWORD attributes) {
  BOOL is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  DWORD opened_attributes = 0, tag = 0;
  // Wine opens a Unix link as what it leads to: no reparse point then.
  if (QueryAttributeTag(link, &opened_attributes, &tag) != ERROR_SUCCESS ||
      !(opened_attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return LinkKindForTag(FALSE, 0, is_folder);
  }
  // The tag heads the reparse data; a buffer too small for the rest still
  // receives it (ERROR_MORE_DATA).
  DWORD data[64];
  DWORD returned = 0;
  BOOL read = DeviceIoControl(link, kGetReparsePoint, NULL, 0, data, sizeof(data), &returned, NULL);
  BOOL tag_known = (read || GetLastError() == ERROR_MORE_DATA) && returned >= sizeof(DWORD);
  return LinkKindForTag(tag_known, tag_known ? data[0] : 0, is_folder);
}

DWORD OpenRemovableLink(const RelativeName& at, DWORD attributes, DWORD access, HANDLE* link) {
  DWORD status = OpenRelative(at, access | FILE_READ_ATTRIBUTES, kShareAll, OpenKindFor(attributes), link);
  if (status == ERROR_SUCCESS && ClassifyOpenLink(*link, attributes) != kLinkRemovable) {
    status = kLinkNotRemovableError;
  }
  if (status != ERROR_SUCCESS) CloseHandleAndReset(link);
  return status;
}

