/*
 * Computes SHA-256 digests through the Windows CryptoAPI and converts them to and from hexadecimal
 * text. A provider is opened, a hash begun on it, fed any number of times and finished; finishing
 * also destroys the hash, so a begun hash must be finished even after an error. Sha256OfFile
 * borrows an open provider, which lets one serve many files, while Sha256OfBlock opens and closes
 * its own. A digest counts only when the returned status is ERROR_SUCCESS.
 */
#include "content_hash.h"

#include "run_log.h"
#include "system_library.h"

// The headers give it only to programs that declare XP SP3; the value is Windows'.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

DWORD OpenHashProvider(HCRYPTPROV* provider) {
  *provider = 0;
  // advapi32 loads the provider's DLL by name: from the system folder first,
  // never from beside the program (Downloads, the temporary folder).
  PreloadSystemLibraries(kLibrariesForRandom);
  // CRYPT_VERIFYCONTEXT asks for no stored key container, as hashing needs no keys, and
  // CRYPT_SILENT keeps the provider from showing any window.
  if (CryptAcquireContextW(provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return ERROR_SUCCESS;
  }
  // Taken before LogStep, whose own calls could change the last error.
  DWORD status = GetLastError();
  *provider = 0;
  LogStep("hash provider", L"", status);
  return status;
}

void CloseHashProvider(HCRYPTPROV* provider) {
  // The handle is zeroed afterwards, so closing twice, or after a failed open, does nothing.
  if (*provider != 0) CryptReleaseContext(*provider, 0);
  *provider = 0;
}

DWORD BeginSha256(HCRYPTPROV provider, HCRYPTHASH* hash) {
  *hash = 0;
  if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, hash)) return ERROR_SUCCESS;
  *hash = 0;
  return GetLastError();
}

DWORD AddToSha256(HCRYPTHASH hash, const void* bytes, DWORD size) {
  // An empty piece leaves the hash as it is, and |bytes| may then be NULL.
  if (size == 0 || CryptHashData(hash, (const BYTE*)bytes, size, 0)) return ERROR_SUCCESS;
  return GetLastError();
}

DWORD FinishSha256(HCRYPTHASH* hash, Sha256Digest* digest) {
  // Goes in as the room in |digest| and comes back as the size written, which is why it is checked
  // again below.
  DWORD length = kSha256Bytes;
  DWORD status = ERROR_SUCCESS;
  if (!CryptGetHashParam(*hash, HP_HASHVAL, digest->bytes, &length, 0)) {
    status = GetLastError();
  } else if (length != kSha256Bytes) {
    status = ERROR_INVALID_DATA;
  }
  CryptDestroyHash(*hash);
  *hash = 0;
  return status;
}

DWORD Sha256OfFile(HCRYPTPROV provider, HANDLE file, Sha256Digest* digest) {
  HCRYPTHASH hash;
  DWORD status = BeginSha256(provider, &hash);
  if (status != ERROR_SUCCESS) return status;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  // Hashing starts at the beginning wherever the file pointer stood; the pointer is not put back
  // afterwards.
  if (!SetFilePointerEx(file, start, NULL, FILE_BEGIN)) status = GetLastError();
  // One buffer on the process heap: large reads, few calls, little stack.
  const DWORD kChunk = 256 * 1024;
  BYTE* buffer = status == ERROR_SUCCESS ? (BYTE*)HeapAlloc(GetProcessHeap(), 0, kChunk) : NULL;
  if (status == ERROR_SUCCESS && buffer == NULL) status = ERROR_NOT_ENOUGH_MEMORY;
  while (status == ERROR_SUCCESS) {
    DWORD read = 0;
    if (!ReadFile(file, buffer, kChunk, &read, NULL)) {
      status = GetLastError();
      break;
    }
    // A successful read of 0 bytes is the end of the file.
    if (read == 0) break;
    status = AddToSha256(hash, buffer, read);
  }
  if (buffer != NULL) HeapFree(GetProcessHeap(), 0, buffer);
  // Runs after a failed read too, to release the hash; the earlier error then wins over this
  // result.
  DWORD finished = FinishSha256(&hash, digest);
  return status != ERROR_SUCCESS ? status : finished;
}

BOOL SameDigest(const Sha256Digest& a, const Sha256Digest& b) {
  BYTE differ = 0;
  // Differences are gathered over the full length with no early exit, so the time taken does not
  // tell where two digests part.
  for (DWORD i = 0; i < kSha256Bytes; ++i) differ |= (BYTE)(a.bytes[i] ^ b.bytes[i]);
  return differ == 0;
}

void FormatDigest(const Sha256Digest& digest, wchar_t (&text)[kSha256HexLength + 1]) {
  static const char kDigits[] = "0123456789abcdef";
  for (DWORD i = 0; i < kSha256Bytes; ++i) {
    // The high half comes first: byte 0xA7 at index 1 becomes "a7" at places 2 and 3.
    text[2 * i] = (wchar_t)kDigits[digest.bytes[i] >> 4];
    text[2 * i + 1] = (wchar_t)kDigits[digest.bytes[i] & 15];
  }
  text[kSha256HexLength] = L'\0';
}

static int HexValue(wchar_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

BOOL ParseDigest(const wchar_t* text, Sha256Digest* digest) {
  for (DWORD i = 0; i < kSha256Bytes; ++i) {
    int high = HexValue(text[2 * i]);
    // The second digit is read only when the first is valid, so a short text stops at its
    // terminator. Text after the last digit needed is not looked at, and on FALSE |digest| may be
    // partly written.
    int low = high < 0 ? -1 : HexValue(text[2 * i + 1]);
    if (low < 0) return FALSE;
    digest->bytes[i] = (BYTE)(high * 16 + low);
  }
  return TRUE;
}

DWORD Sha256OfBlock(const void* bytes, DWORD size, Sha256Digest* digest) {
  HCRYPTPROV provider = 0;
  DWORD status = OpenHashProvider(&provider);
  HCRYPTHASH hash = 0;
  if (status == ERROR_SUCCESS) status = BeginSha256(provider, &hash);
  if (status == ERROR_SUCCESS) status = AddToSha256(hash, bytes, size);
  // Nonzero only when BeginSha256 succeeded. The hash is finished even if adding failed, without
  // hiding that first error.
  if (hash != 0) {
    DWORD finished = FinishSha256(&hash, digest);
    if (status == ERROR_SUCCESS) status = finished;
  }
  CloseHashProvider(&provider);
  return status;
}
