// Removes what the programs write to the real registry of the sealed prefix,
// so end-to-end tests start and end clean.
#pragma once

void WipeProductRegistry();
