#include "link_reader.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

LinkInfo ReadLink(const std::wstring& file) {
  LinkInfo info;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return info;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
      wchar_t text[1024] = {};
      link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
      info.path = text;
      text[0] = 0;
      link->GetArguments(text, 1024);
      info.arguments = text;
      text[0] = 0;
      link->GetDescription(text, 1024);
      info.description = text;
      text[0] = 0;
      link->GetWorkingDirectory(text, 1024);
      info.working_directory = text;
      info.read = true;
    }
    persist->Release();
  }
  link->Release();
  return info;
}

#define KESTRELON_CLASSIC_ARGUMENTS                                                                    \
  L"--classic-omnibox --classic-omnibox-border --compact-ui "                                          \
  L"--disable-features=DownloadBubble,TabHoverCards,PowerBookmarksSidePanel --kestrelon-tab-options=v60 " \
  L"--compact-tab-ui"

const LinkSwitchCase kLinkSwitchCases[4] = {
    {"Neither", false, false, L""},
    {"Ungoogled", true, false, L"--ungoogled-kestrelon"},
    {"Classic", false, true, KESTRELON_CLASSIC_ARGUMENTS},
    {"Both", true, true, L"--ungoogled-kestrelon " KESTRELON_CLASSIC_ARGUMENTS},
};

void ExpectUserShortcuts(const std::wstring& folder, const std::wstring& arguments) {
  CoInitialize(nullptr);
  for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS}) {
    wchar_t place[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, place);
    LinkInfo link = ReadLink(std::wstring(place) + L"\\Kestrelon.lnk");
    EXPECT_TRUE(link.read) << csidl;
    EXPECT_EQ(link.path, folder + L"\\quarlix.exe") << csidl;
    EXPECT_EQ(link.arguments, arguments) << csidl;
  }
  CoUninitialize();
}
