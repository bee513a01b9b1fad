// Controls of the fake machine's watchers: the unit tests attach watchers
// to slots, type at them, limit their queues and read what each was sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fake::watch {

void Reset();  // nothing published, no watchers
int Attach();  // a watcher comes: its slot, or -1 when all are taken
void Detach(int slot);
// Key bytes typed at slot's watcher; the first watcher to type is the typist.
void Type(int slot, std::string_view bytes);
// Bytes slot's queue takes from now on (it starts unlimited); sent bytes
// count against it until Drain.
void SetRoom(int slot, std::size_t bytes);
void Drain(int slot);  // the watcher has caught up: unlimited room again
std::string TakeScreen(int slot);   // screen bytes sent to slot
std::string TakeNotices(int slot);  // notices sent to slot, each ended by LF
int PublishedNode();                // -1 when nothing is published
std::string ClosedHow();            // what WatchClose said
platform::WatchSummary AskSummary();  // what a list request would get

}  // namespace fake::watch
