// Shows a screen or listing file to the caller and the session window.
#pragma once

#include <string>

void SHOWFILE(const std::string& name);
