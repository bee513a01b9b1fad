// File code shared by the POSIX machine and the fake one: both map DOS names
// the same way and work on real files; only FileOpen differs (the fake can
// be told to fail the next open), so each machine defines FileOpen itself
// and hands the real work to OpenFile.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace platform::files {

// Opens the file behind a DOS name: a handle (>= 1) or -error number.
int OpenFile(std::string_view dos_name, OpenMode mode);

// The DOS error number for an errno value of a failed file operation.
int DosError(int errno_value);

}  // namespace platform::files
