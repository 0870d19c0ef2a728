// Close-and-reset helpers: after the call the variable holds the empty value,
// so a second call (or a shared cleanup path) is harmless.
#pragma once
#include <windows.h>

// What files and folders are opened with. Every share mode: whoever has one
// open keeps it as before (fixed by the file system; not declared for every
// target version).
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Listing a folder and reading what it is.
inline constexpr DWORD kListRights = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
// Renaming or deleting what is open, and clearing its read-only flag.
inline constexpr DWORD kChangeRights = DELETE | FILE_WRITE_ATTRIBUTES;

inline void CloseHandleAndReset(HANDLE* handle) {
  if (*handle != NULL && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = NULL;
}

inline void CloseKeyAndReset(HKEY* key) {
  if (*key != NULL) RegCloseKey(*key);
  *key = NULL;
}

inline void FindCloseAndReset(HANDLE* find) {
  if (*find != NULL && *find != INVALID_HANDLE_VALUE) FindClose(*find);
  *find = INVALID_HANDLE_VALUE;
}

// Owners of what a step takes from Windows: each releases its own when it
// goes out of scope, on every return. Plain calls in the destructors, so
// neither exceptions nor the C runtime are needed. Not copyable.
template <typename T, void (*Release)(T*)>
class Owned {
 public:
  Owned() : value_(NULL) {}
  explicit Owned(T value) : value_(value) {}
  ~Owned() { Release(&value_); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  T get() const { return value_; }
  // For a call that gives one: what was held goes first.
  T* out() {
    Release(&value_);
    return &value_;
  }
  // Releases it now, before the end of the scope.
  void reset() { Release(&value_); }
  // Hands it on to the caller, who releases it.
  T release() {
    T value = value_;
    value_ = NULL;
    return value;
  }

 private:
  T value_;
};

template <typename T>
inline void FreeHeapAndReset(T** block) {
  if (*block != NULL) HeapFree(GetProcessHeap(), 0, *block);
  *block = NULL;
}

// What Windows hands out from LocalAlloc: security descriptors, SIDs, the
// texts of SIDs.
template <typename T>
inline void FreeLocalAndReset(T* memory) {
  if (*memory != NULL) LocalFree(*memory);
  *memory = NULL;
}

typedef Owned<HANDLE, CloseHandleAndReset> OwnedHandle;
typedef Owned<HKEY, CloseKeyAndReset> OwnedKey;
typedef Owned<wchar_t*, FreeHeapAndReset<wchar_t>> OwnedText;  // a text on the process heap
template <typename T>
using OwnedLocal = Owned<T, FreeLocalAndReset<T>>;  // a block from LocalAlloc
template <typename T>
using OwnedHeap = Owned<T*, FreeHeapAndReset<T>>;  // a block on the process heap
