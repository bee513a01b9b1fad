// Resets of the kit's private state, for ResetDoorCore (a new run, a test).
#pragma once

namespace kit {

void ResetTimeCredit();  // no credit period open
// Whether the file display sends runs of lines in one piece (the default)
// or every line alone, as the tests' reference.
void SetLineRuns(bool on);

}  // namespace kit
