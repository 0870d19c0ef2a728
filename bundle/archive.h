// The archive behind the bundle's program image: found, read and checked
// whole before anything is written (bundle_format.h gives its form).
#pragma once
#include <windows.h>

#include "bounded_string.h"
#include "bundle_format.h"

// One entry of the index, checked: its path as a plain relative path.
struct ArchiveItem {
  const BundleEntry* entry;
  const wchar_t* path;  // terminated, inside Archive::paths
  size_t length;
};

struct Archive {
  HANDLE file;             // the bundle's own file, read only
  ULONGLONG start;         // the archive's first byte in the file
  BYTE* index;             // process heap
  const BundleStream* streams;
  DWORD stream_count;
  ArchiveItem* items;      // process heap, in the index's order
  DWORD item_count;
  wchar_t* paths;          // process heap
  ULONGLONG unpacked_bytes;  // of all files
  size_t deepest;          // the longest path, in characters
};

// Reads and checks the archive of |file| (held open for reading) into
// |*archive| (freed with FreeArchive in every case): the footer where the
// file, or its certificate table, ends; the index whole and with its
// SHA-256; every stream inside the archive before the index; every path a
// plain relative one whose folder the index names first; every file inside
// its stream, the files of a stream one after the other, filling it.
// ERROR_SUCCESS; ERROR_INVALID_DATA for anything damaged or cut off, logged
// with the reason; ERROR_NOT_ENOUGH_MEMORY; or the read's error.
DWORD ReadArchive(HANDLE file, Archive* archive);
void FreeArchive(Archive* archive);

// Reads |size| bytes at |offset| of |file| (a synchronous handle that other
// threads may read at once: each read names its own offset). A short read
// is ERROR_HANDLE_EOF.
DWORD ReadAt(HANDLE file, ULONGLONG offset, void* into, DWORD size);

// Checks that every entry's path below |root_path| is a well-formed full
// path within 259 characters (no device or stream names). ERROR_SUCCESS or
// ERROR_INVALID_DATA with |failed_at| naming the entry. Pure.
DWORD CheckArchivePaths(const Archive& archive, const wchar_t* root_path, PathBuffer failed_at);
