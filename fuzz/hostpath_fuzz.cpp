// DOS names to Linux paths (HostPath) on the fake machine, over a scratch
// tree whose names differ from the input's in letter case. Whatever the
// name: no backslash in the result; the result is the name as documented
// (backslashes to slashes, a drive X: replaced by VELM_DRIVE_X or dropped,
// doubled slashes harmless), component for component up to letter case;
// and mapping the result again gives it back unchanged, unless it begins
// with what reads as a drive.
//
// Input: one byte saying which drives are set, then the name.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "platform/fake.h"
#include "platform/platform.h"

namespace {

struct Drive {
  char letter;
  std::string (*directory)();
};

// The drives the input may set, with the directories they name.
const Drive kDrives[] = {
    {'C', [] { return fuzzing::ScratchDirectory(); }},
    {'D', [] { return fuzzing::ScratchDirectory() + "/Bbs/"; }},
    {'E', [] { return std::string("relative/dir"); }},
    {'Z', [] { return std::string("/"); }},
};

void MakeTree() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::string& root = fuzzing::ScratchDirectory();
  for (const char* dir : {"/Bbs", "/bbs", "/Bbs/Node1", "/Bbs/node1", "/Data"}) {
    std::filesystem::create_directories(root + dir);
  }
  for (const char* file :
       {"/Bbs/Node1/door.sys", "/Bbs/Node1/DOOR.SYS", "/Data/today.jan", "/velm.cfg", "/Bbs/x"}) {
    fuzzing::WriteFile(root + file, "x");
  }
}

// The documented mapping before any letter case is matched.
std::string Mapped(std::string_view dos_name, bool& had_drive) {
  std::string name(dos_name);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  had_drive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (!had_drive) return name;
  const std::string variable =
      std::string("VELM_DRIVE_") + static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  const std::string dir = platform::GetEnv(variable.c_str());
  name.erase(0, 2);
  return dir.empty() ? name : dir + "/" + name;
}

std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.emplace_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && std::tolower(x) == std::tolower(y))) return false;
  }
  return true;
}

bool ReadsAsDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MakeTree();
  fake::Reset();
  fuzzing::Input in(data, size);
  const std::uint8_t drives = in.Byte();
  for (std::size_t i = 0; i < std::size(kDrives); ++i) {
    if ((drives >> i & 1) != 0) {
      fake::SetEnv(std::string("VELM_DRIVE_") + kDrives[i].letter, kDrives[i].directory());
    }
  }
  const std::string name = in.Rest();
  const std::string host = platform::HostPath(name);
  const auto about = [&] {
    return "\"" + fuzzing::Printable(name) + "\" gave \"" + fuzzing::Printable(host) + "\"";
  };

  FUZZ_CHECK(host.find('\\') == std::string::npos, about() + ": a backslash is left");

  // A NUL ends the name for the system: what such a name maps to is the
  // file layer's refusal, not a mapping to compare.
  if (name.find('\0') == std::string::npos) {
    bool had_drive = false;
    const std::string expected = Mapped(name, had_drive);
    if (expected.empty()) {
      FUZZ_CHECK(host == (had_drive ? "." : ""), about() + ": an empty path");
    } else {
      const std::vector<std::string> want = Components(expected), got = Components(host);
      bool same = want.size() == got.size() && (expected[0] == '/') == (!host.empty() && host[0] == '/') &&
                  (expected.back() == '/') == (!host.empty() && host.back() == '/');
      for (std::size_t i = 0; same && i < want.size(); ++i) same = SameIgnoringCase(want[i], got[i]);
      FUZZ_CHECK(same, about() + ", not \"" + fuzzing::Printable(expected) + "\" up to letter case");
    }
  }

  if (!ReadsAsDrive(host)) {
    const std::string again = platform::HostPath(host);
    FUZZ_CHECK(again == host, about() + ", which maps on to \"" + fuzzing::Printable(again) + "\"");
  }
  return 0;
}
