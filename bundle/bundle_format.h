// The archive that the bundle carries behind its own program image, as
// tools/make_bundle.py writes it (all numbers little-endian):
//
//   [stream 0] ... [stream n-1]   LZMA streams ("alone" form: 5 property
//                                 bytes, 8 size bytes, the coded data), or
//                                 stored ones (the files' bytes as they are:
//                                 what does not compress, which LZMA would
//                                 only slow down to its literal rate)
//   [index]                       BundleIndexHead, n BundleStream,
//                                 m BundleEntry each followed by its path
//                                 (UTF-8, path_bytes of them)
//   [zero bytes]                  so that the archive ends on 8 bytes
//   [BundleFooter]                the last 64 bytes
//
// The archive ends where the program file ends, or, once the file is
// signed, where its certificate table begins (the signature then covers the
// archive too). Offsets count from the archive's first byte. Each stream
// unpacks to the contents of its files one after the other, in the order of
// the index; each file's SHA-256 is in the index, and the index's in the
// footer.
#pragma once
#include <windows.h>

const char kBundleMagic[8] = {'K', 'S', 'T', 'B', 'N', 'D', 'L', '1'};

#pragma pack(push, 1)
struct BundleFooter {
  char magic[8];
  ULONGLONG archive_size;  // bytes from the archive's start to the footer's end
  ULONGLONG index_offset;
  DWORD index_size;
  DWORD reserved;          // 0
  BYTE index_sha256[32];
};

struct BundleIndexHead {
  DWORD stream_count;
  DWORD entry_count;
};

enum BundleStreamMethod {
  kStreamLzma = 0,
  kStreamStored = 1,
};

struct BundleStream {
  ULONGLONG offset;         // of its first byte (an LZMA stream's properties)
  ULONGLONG packed_size;    // an LZMA stream's with the 13 bytes of its head
  ULONGLONG unpacked_size;  // the sum of its files' sizes
  DWORD method;             // BundleStreamMethod
  DWORD reserved;           // 0
};

enum BundleEntryKind {
  kBundleFolder = 0,
  kBundleFile = 1,
};

struct BundleEntry {
  BYTE kind;
  BYTE reserved;        // 0
  WORD path_bytes;
  DWORD stream;         // files: the stream that holds the contents
  ULONGLONG offset;     // files: where in the stream's unpacked data
  ULONGLONG size;       // files: bytes
  BYTE sha256[32];      // files: of the contents
};
#pragma pack(pop)

static_assert(sizeof(BundleFooter) == 64, "the footer is 64 bytes");
static_assert(sizeof(BundleStream) == 32, "a stream is 32 bytes");
static_assert(sizeof(BundleEntry) == 56, "an entry is 56 bytes");

// An LZMA stream's head: the properties and the dictionary's size (5 bytes),
// then the unpacked size (8 bytes, all ones when the stream ends with a mark).
const DWORD kLzmaPropsBytes = 5;
const DWORD kLzmaHeadBytes = 13;

// The most the index may hold, and the largest dictionary a stream may ask
// for: a damaged or hostile bundle is refused before it can make the
// unpacker ask for more memory than that.
const DWORD kMaxBundleEntries = 65536;
const DWORD kMaxBundleStreams = 64;
const DWORD kMaxIndexBytes = 16 * 1024 * 1024;
const DWORD kMaxDictionaryBytes = 256 * 1024 * 1024;
