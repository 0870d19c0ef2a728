// Work folders made and changed by hand, for the tests of what a later run
// makes of them.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "path_open.h"
#include "product_names.h"
#include "test_files.h"
#include "work_folder.h"
#include "work_voucher.h"

// The file ID of what stands at |path|, 0 when nothing does.
inline FileId IdentityOfPath(const std::wstring& path) {
  HANDLE held = nullptr;
  DWORD volume = 0;
  FileId id = {0, 0};
  if (OpenPathChecked(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      kOpenAny, &held) == ERROR_SUCCESS) {
    HandleIdentity(held, &volume, &id);
    CloseHandle(held);
  }
  return id;
}

// Writes |record| as its marker and its voucher anew: what a run would have
// written had it been asked to record that.
inline void RewriteMarkerAndVoucher(const WorkRecord& record) {
  size_t length = 0;
  wchar_t* text = BuildWorkMarker(record, &length);
  ASSERT_NE(text, nullptr);
  std::string bytes(reinterpret_cast<const char*>(text), length * sizeof(wchar_t));
  std::wstring marker = std::wstring(record.work) + L"\\" + kWorkMarkerFile;
  DeleteFileW(marker.c_str());
  WriteFileText(marker, bytes);
  Voucher voucher = record.voucher;
  voucher.audience = record.audience;
  EXPECT_EQ(WriteVoucher(record.work, record.roots, voucher, {text, length}, nullptr), (DWORD)ERROR_SUCCESS);
  HeapFree(GetProcessHeap(), 0, text);
}
