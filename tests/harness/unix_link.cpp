/*
 * Has Unix links made and removed by a helper outside the program, through small files exchanged
 * in a folder of the prefix. Ask places one request line and polls for its answer, blocking for
 * about ten seconds at most; "ok" becomes an empty text, and other answers are returned as the
 * reason. Tabs separate the fields, so paths must not contain them.
 */
#include "unix_link.h"

#include <windows.h>
#include <objbase.h>

#include "test_files.h"

namespace {
const wchar_t kQueue[] = L"C:\\kestrelon_links\\requests";
const DWORD kAnswerWaitMs = 10000;

std::string Narrow(const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // With -1 the count includes the terminator, which the string does not need.
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring RequestName() { return std::wstring(kQueue) + L"\\" + NewGuidText(); }

std::string Ask(const std::string& request) {
  if (!IsFolder(kQueue)) return "the link maker does not run (no request folder in the prefix)";
  std::wstring name = RequestName();
  WriteFileText(name + L".tmp", request + "\n");
  // The rename makes the request appear under its final name already complete.
  if (!MoveFileW((name + L".tmp").c_str(), (name + L".req").c_str())) return "the request could not be placed";
  std::wstring answer = name + L".done";
  for (DWORD waited = 0; waited < kAnswerWaitMs; waited += 20) {
    if (Exists(answer)) {
      Sleep(20);  // the answer is written whole and then renamed in place
      std::string text = ReadFileBytes(answer);
      DeleteFileW(answer.c_str());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return text == "ok" ? std::string() : text;
    }
    Sleep(20);
  }
  // Withdraws the request, so that it is not carried out after the caller was told it failed.
  DeleteFileW((name + L".req").c_str());
  return "the link maker did not answer";
}
}  // namespace

std::string MakeUnixLink(const std::wstring& link, const std::wstring& target) {
  return Ask("link\t" + Narrow(link) + "\t" + Narrow(target));
}

std::string RemoveUnixLink(const std::wstring& link) { return Ask("unlink\t" + Narrow(link)); }

void SwapForLinkWhenListed(const wchar_t* folder, void* context) {
  LinkSwap* swap = static_cast<LinkSwap*>(context);
  if (swap->done || swap->folder != folder) return;
  // Set before the swap, so a later listing of the same folder cannot repeat it.
  swap->done = true;
  MoveFileW(swap->victim.c_str(), (swap->victim + L".away").c_str());
  MakeUnixLink(swap->victim, swap->outside);
}
