// Resets of the kit's private state, for ResetDoorCore (a new run, a test).
#pragma once

namespace kit {

void ResetTimeCredit();  // no credit period open

}  // namespace kit
