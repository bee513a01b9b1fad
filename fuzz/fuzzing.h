// Support shared by the libFuzzer harnesses: reading structured values from
// the input, stopping with a message when a property fails, a scratch
// directory for harnesses that need files, and the reset of the fake
// machine and the kit's state so that no input depends on the ones before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzing {

// The input read front to back; past its end every value reads as zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::size_t left() const { return size_ - pos_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Little-endian, read in order.
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t Long() {
    const std::uint32_t low = Word();
    return low | static_cast<std::uint32_t>(Word()) << 16;
  }
  bool Bit() { return (Byte() & 1) != 0; }
  // Up to max bytes (fewer at the end).
  std::string Bytes(std::size_t max) {
    const std::size_t n = max < left() ? max : left();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string Rest() { return Bytes(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A failed property: the message on standard error, then abort, which
// libFuzzer reports as a crash and saves the input.
[[noreturn]] inline void Fail(const std::string& message) {
  std::fprintf(stderr, "\nproperty failed: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzzing

// Stops with the message when the property does not hold; the message is
// only built then, so checks cost nothing on the inputs that pass.
#define FUZZ_CHECK(holds, message)          \
  do {                                      \
    if (!(holds)) ::fuzzing::Fail(message); \
  } while (false)

namespace fuzzing {

// Bytes shown with C escapes, for messages.
std::string Printable(std::string_view bytes, std::size_t max = 200);

// A directory of this process under $TMPDIR (or /tmp), made on first use
// and removed when the process exits normally. Absolute, no trailing slash.
const std::string& ScratchDirectory();
// Removes everything inside the scratch directory.
void EmptyScratchDirectory();
// Writes a file (path absolute or relative to the working directory).
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

// A text file's lines split plainly, as a reference: up to the first
// Ctrl-Z, each CR LF, LF or CR ends a line, and what follows the last end is
// a line when not empty.
std::vector<std::string> PlainSplit(const std::string& bytes);

// The fake machine back to its start, the console, the line and the
// session record fresh, every file closed: what a unit test's set-up does.
void ResetKit();

}  // namespace fuzzing
