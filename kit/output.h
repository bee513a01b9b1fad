// The lowest output helpers of the kit: below the pager, the time limits
// and the endings, so that each of them can colour its text.
#pragma once

#include <string_view>

namespace kit {

void SendAnsi(std::string_view text);  // only to callers with ANSI
// Writes text in the session window only, never to the caller.
void SendLocal(std::string_view text);

}  // namespace kit
