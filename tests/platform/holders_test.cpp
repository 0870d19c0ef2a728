// The owners release what they hold when they go, when a new value is
// taken through out(), and never what they handed on.
#include <gtest/gtest.h>
#include <windows.h>

#include "handles.h"

namespace {

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(Owned, ClosesWhatItHoldsWhenItGoes) {
  HANDLE raw = NewEvent();
  ASSERT_TRUE(IsOpen(raw));
  { OwnedHandle owned(raw); EXPECT_EQ(owned.get(), raw); }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(Owned, OutReleasesTheEarlierValueFirst) {
  HANDLE first = NewEvent();
  OwnedHandle owned(first);
  HANDLE* slot = owned.out();
  EXPECT_FALSE(IsOpen(first));
  EXPECT_EQ(*slot, (HANDLE)nullptr);
  *slot = NewEvent();
  HANDLE second = owned.get();
  EXPECT_TRUE(IsOpen(second));
}

TEST(Owned, WhatIsHandedOnStaysOpen) {
  HANDLE raw = NewEvent();
  HANDLE kept = nullptr;
  { OwnedHandle owned(raw); kept = owned.release(); EXPECT_EQ(owned.get(), (HANDLE)nullptr); }
  EXPECT_TRUE(IsOpen(kept));
  CloseHandle(kept);
}

TEST(Owned, KeysAndHeapTextsToo) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
  { OwnedKey key(raw); }
  DWORD subkeys = 0;
  // A closed key is refused by the registry.
  EXPECT_NE(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  wchar_t* text = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, 16));
  ASSERT_NE(text, nullptr);
  wchar_t* handed = nullptr;
  { OwnedText owned(text); handed = owned.release(); }
  // Handed on, not freed: the caller's free is the only one.
  EXPECT_EQ(handed, text);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, handed));
  OwnedText empty;  // nothing held: nothing freed
  EXPECT_EQ(empty.get(), nullptr);
}

TEST(Owned, LocalBlocksAreFreedWhenTheirOwnerGoes) {
  HLOCAL raw = LocalAlloc(LMEM_MOVEABLE, 16);
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(LocalFlags(raw), (UINT)LMEM_INVALID_HANDLE);
  { OwnedLocal<HLOCAL> owned(raw); EXPECT_EQ(owned.get(), raw); }
  // A freed block's handle is no handle any more.
  EXPECT_EQ(LocalFlags(raw), (UINT)LMEM_INVALID_HANDLE);
  HLOCAL kept = LocalAlloc(LMEM_MOVEABLE, 16);
  ASSERT_NE(kept, nullptr);
  { OwnedLocal<HLOCAL> owned(kept); EXPECT_EQ(owned.release(), kept); }
  EXPECT_NE(LocalFlags(kept), (UINT)LMEM_INVALID_HANDLE);
  EXPECT_EQ(LocalFree(kept), nullptr);
}

}  // namespace
