// Unpacking the archive into a folder held open by handle: the folders
// first, then the streams, one thread per processor, each file created new
// through the folder's handle (never through a link) and checked against its
// SHA-256 as it is written.
#pragma once
#include <windows.h>

#include "archive.h"
#include "bounded_string.h"

struct UnpackProgress {
  volatile LONG done_kib;  // the files' bytes written so far, in KiB
  LONG total_kib;
};

// Unpacks |archive| below the folder |root| (held open, its path |root_path|,
// which every entry's path must fit below), with at most |threads| threads,
// counting into |*progress| as it goes (read by another thread).
// ERROR_SUCCESS; ERROR_INVALID_DATA when the archive turns out damaged (a
// stream that does not decode, a file whose contents differ from its
// SHA-256, a name that stands twice); ERROR_DISK_FULL; or the first other
// failure, logged where it happened, with |failed_at| naming the entry.
DWORD UnpackArchive(const Archive& archive, HANDLE root, const wchar_t* root_path, DWORD threads,
                    UnpackProgress* progress, PathBuffer failed_at);

// Checks that every entry's path below |root_path| is a well-formed full
// path within 259 characters (no device or stream names). ERROR_SUCCESS or
// ERROR_INVALID_DATA with |failed_at| naming the entry. Pure.
DWORD CheckArchivePaths(const Archive& archive, const wchar_t* root_path, PathBuffer failed_at);
