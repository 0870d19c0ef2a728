// The messages the programs show, as the tests expect them: written out
// here, once, and never taken from the product's own constants, so that a
// changed text in the product fails the tests that read it.
#pragma once

// The uninstaller's questions and ends.
inline constexpr wchar_t kAskUninstall[] = L"Would you like to uninstall Kestrelon?";
inline constexpr wchar_t kAskKeepData[] = L"Would you like to keep your user data?";
inline constexpr wchar_t kDone[] = L"Kestrelon has been uninstalled.";
inline constexpr wchar_t kFolderRemains[] = L"Unable to remove the Kestrelon directory.";
inline constexpr wchar_t kChangedMeanwhile[] = L"The installation changed meanwhile.\nNothing has been removed.";
