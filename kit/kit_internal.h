// Resets of the kit's private state, for ResetDoorCore (a new run, a test).
#pragma once

void ResetTimeCredit();  // no credit period open
void ResetChat();        // no chat state left over
