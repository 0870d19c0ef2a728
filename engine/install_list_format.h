// What the parts of the installed-files list share: its first lines, and
// how a list is refused.
#pragma once
#include <windows.h>

#include "install_list.h"
#include "product_names.h"

inline constexpr char kHeaderInstalled[] = KESTRELON_PRODUCT_NARROW " file list 1 installed";
inline constexpr char kHeaderRelease[] = KESTRELON_PRODUCT_NARROW " file list 1 release";
// Only release lists carry digests: an installation's list stays at version
// 1, which earlier programs read, so "2 installed" is no list.
inline constexpr char kHeaderReleaseDigests[] = KESTRELON_PRODUCT_NARROW " file list 2 release";

// Reasons, shown after the line number.
inline constexpr wchar_t kListTooBig[] = L"too large";
inline constexpr wchar_t kListLinked[] = L"a link or a folder";

// Fills |problem| with |line| and |reason|: ERROR_INVALID_DATA.
inline DWORD RefuseList(ListProblem* problem, DWORD line, const wchar_t* reason) {
  problem->line = line;
  problem->reason = reason;
  return ERROR_INVALID_DATA;
}

inline void ClearListProblem(ListProblem* problem) {
  problem->line = 0;
  problem->reason = NULL;
  problem->entry[0] = L'\0';
}
