#include "stall.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace ptytest {

StalledReader::StalledReader(const std::string& name) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  // Full once several looks in a row found no room: the terminal moves
  // bytes on towards its master for a moment after a write.
  for (int full = 0; full < 3;) {
    const std::size_t before = written_;
    FillUp();
    full = written_ == before ? full + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Room that appears later is taken at once.
  filler_ = std::thread([this] {
    while (!stop_) {
      FillUp();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

StalledReader::~StalledReader() { Release(); }

// Writes junk until the terminal takes no more.
void StalledReader::FillUp() {
  static const std::string junk(4096, 'x');
  for (;;) {
    const ssize_t n = ::write(fd_, junk.data(), junk.size());
    if (n <= 0) return;
    written_ += static_cast<std::size_t>(n);
  }
}

void StalledReader::Release() {
  stop_ = true;
  if (filler_.joinable()) filler_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace ptytest
