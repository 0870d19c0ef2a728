// SHA-256 of file contents, from Windows' own provider (advapi32's RSA and
// AES provider in verify-context mode: Windows XP SP3 on). The release list
// names each file's digest, and both the bundle and setup check what they
// write or copy against it.
#pragma once
#include <windows.h>
#include <wincrypt.h>

const DWORD kSha256Bytes = 32;
const DWORD kSha256HexLength = 2 * kSha256Bytes;

struct Sha256Digest {
  BYTE bytes[kSha256Bytes];
};

// One provider for a run's hashes; each thread may hash with it at once, each
// with its own hash. ERROR_SUCCESS with |*provider| (released with
// CloseHashProvider), or the provider's error (NTE_BAD_ALGID and the like on
// a system without SHA-256).
DWORD OpenHashProvider(HCRYPTPROV* provider);
void CloseHashProvider(HCRYPTPROV* provider);

// An incremental hash: BeginSha256, any number of AddToSha256, then
// FinishSha256, which always destroys it (also on failure). Each returns
// ERROR_SUCCESS or the provider's error.
DWORD BeginSha256(HCRYPTPROV provider, HCRYPTHASH* hash);
DWORD AddToSha256(HCRYPTHASH hash, const void* bytes, DWORD size);
DWORD FinishSha256(HCRYPTHASH* hash, Sha256Digest* digest);

// The digest of |file| read from its start to its end through its handle
// (opened for reading). ERROR_SUCCESS, the read's error, or the provider's.
DWORD Sha256OfFile(HCRYPTPROV provider, HANDLE file, Sha256Digest* digest);

// The SHA-256 of the |size| bytes at |bytes|, with a provider of its own.
// ERROR_SUCCESS or the error of the system's hash.
DWORD Sha256OfBlock(const void* bytes, DWORD size, Sha256Digest* digest);

// TRUE when both digests are the same.
BOOL SameDigest(const Sha256Digest& a, const Sha256Digest& b);

// The digest as 64 lower-case hexadecimal digits and a terminator.
void FormatDigest(const Sha256Digest& digest, wchar_t (&text)[kSha256HexLength + 1]);

// Reads exactly 64 hexadecimal digits (either case) at |text| into |*digest|;
// FALSE, with |*digest| unspecified, when any of them is no such digit (a
// terminator stops it: nothing past it is read). Pure.
BOOL ParseDigest(const wchar_t* text, Sha256Digest* digest);
