// Shows a screen or listing file to the caller and the session window.
#pragma once

#include <string>

namespace kit {

void ShowFile(const std::string& name);
// Shows a file the caller already holds open (a listing just built) and
// closes it; no graphics form is looked for.
void ShowFile(int handle);

}  // namespace kit
