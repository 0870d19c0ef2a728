// Unpacking the archive into a folder held open by handle: the folders
// first, then the streams, one thread per processor, each file created new
// through the folder's handle (never through a link) and checked against its
// SHA-256 as it is written.
#pragma once
#include <windows.h>

#include "archive.h"
#include "bounded_string.h"
#include "tree_walk.h"

struct UnpackProgress {
  volatile LONG done_kib;  // the files' bytes written so far, in KiB
  LONG total_kib;
};

// Unpacks |archive| below the folder |root| (held open; every entry's path
// must fit below its path), with at most |threads| threads,
// counting into |*progress| as it goes (read by another thread).
// ERROR_SUCCESS; ERROR_INVALID_DATA when the archive turns out damaged (a
// stream that does not decode, a file whose contents differ from its
// SHA-256, a name that stands twice); ERROR_DISK_FULL; or the first other
// failure, logged where it happened, with |failed_at| naming the entry.
DWORD UnpackArchive(const Archive& archive, const HeldFolder& root, DWORD threads, UnpackProgress* progress,
                    PathBuffer failed_at);

