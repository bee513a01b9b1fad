/*
 * Puts state back between fuzz inputs, handles the harnesses' files and splits text for comparison
 * with the code under test. The file helpers share one lazily made directory whose path stays in
 * g_scratch for the life of the process. EmptyScratchDirectory clears its contents but keeps the
 * directory, so paths built from it stay valid from input to input.
 */
#include "fuzz/fuzzing.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "device/console.h"
#include "device/console_state.h"
#include "device/serial.h"
#include "kit/doorcore.h"
#include "kit/session.h"
#include "kit/sysop.h"
#include "platform/fake.h"
#include "platform/platform.h"

namespace fuzzing {
namespace {

std::string g_scratch;

// Runs through atexit, so a Fail, which aborts, leaves the directory and its files behind. The
// error code keeps a failed removal from throwing during exit.
void RemoveScratch() {
  if (g_scratch.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

}  // namespace

std::string Printable(std::string_view bytes, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      // Byte 0x1A gives digits 1 and 10, shown as \x1a. A backslash becomes \x5c, so it can't be
      // mistaken for an escape.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

const std::string& ScratchDirectory() {
  if (g_scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velm-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory in " + pattern);
    g_scratch = std::filesystem::absolute(pattern).string();
    std::atexit(RemoveScratch);
  }
  return g_scratch;
}

void EmptyScratchDirectory() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), ec)) {
    std::filesystem::remove_all(entry.path(), ec);
  }
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + path);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ResetKit() {
  device::PortClose();
  platform::CloseAllFiles();
  fake::Reset();
  device::PortFlush();
  device::ResetConsole();
  kit::ResetDoorCore();
  kit::StartSysopConsole();
  kit::Session = kit::SessionState{};
  device::AttachLocalFlag(kit::Session.LocalOnly);
}

std::vector<std::string> PlainSplit(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skipping the LF here makes CR LF one end: "a\r\n\nb" gives "a", "" and "b".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace fuzzing
