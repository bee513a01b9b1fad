// Shows a screen or listing file to the caller and the session window.
#pragma once

#include <string>

namespace kit {

void ShowFile(const std::string& name);

}  // namespace kit
