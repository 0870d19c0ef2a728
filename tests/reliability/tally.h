// Per-class counts of the reliability suite, printed when the program ends:
// one line per class of bad input (tried, refused, worked, survived) and the
// fault matrix (tried, kept whole, completed), each with the bytes that
// changed outside the folders the programs own.
#pragma once
#include <string>

enum class CaseResult {
  kRefused,    // bad input refused with a message, nothing changed
  kWorked,     // input a sound program takes, and it worked
  kSurvived,   // neither refused nor worked, and nothing outside changed
  kKeptWhole,  // a fault: the earlier state (installation, user data) stayed as it was
  kCompleted,  // a fault: the program's work was done whole all the same
};

// Records one case of |cls|: its outcome and the bytes that changed outside
// the folders the programs own.
void Tally(const std::string& cls, CaseResult outcome, long long bytes_changed_outside);
