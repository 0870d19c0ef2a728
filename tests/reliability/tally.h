// Per-class counts of the reliability suite, printed as one line per class
// when the program ends.
#pragma once
#include <string>

enum class Outcome { kRefused, kWorked, kSurvived };

// Records one case of |cls|: its outcome and the bytes that changed outside
// the folders the programs own.
void Tally(const std::string& cls, Outcome outcome, long long bytes_changed_outside);
