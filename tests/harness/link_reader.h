// Reads a saved shell link (.lnk) back through the shell's own object, the
// way Explorer reads it.
#pragma once
#include <string>

struct LinkInfo {
  bool read = false;
  std::wstring path, arguments, description, working_directory;
};

// COM must be initialised on the calling thread.
LinkInfo ReadLink(const std::wstring& file);

// The arguments that each choice of the two shortcut switches gives a link.
struct LinkSwitchCase {
  const char* name;
  bool ungoogled, classic;
  const wchar_t* arguments;
};
extern const LinkSwitchCase kLinkSwitchCases[4];

// Expects the current user's desktop and Start-menu shortcuts to start
// "|folder|\quarlix.exe" with |arguments|, read as Explorer reads them.
void ExpectUserShortcuts(const std::wstring& folder, const std::wstring& arguments);

#include <ostream>
inline void PrintTo(const LinkSwitchCase& c, std::ostream* os) { *os << c.name; }
