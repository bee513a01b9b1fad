#include "stall.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

namespace ptytest {
namespace {

// Writes junk until the terminal takes no more; the bytes it took.
std::size_t FillUp(int fd) {
  static const std::string junk(4096, 'x');
  std::size_t written = 0;
  for (;;) {
    const ssize_t n = ::write(fd, junk.data(), junk.size());
    if (n <= 0) return written;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace

StalledReader::StalledReader(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // Full once several looks in a row found no room: the terminal moves
  // bytes on towards its master for a moment after a write.
  for (int full = 0; full < 3;) {
    full = FillUp(fd) == 0 ? full + 1 : 0;
    ::usleep(20000);
  }
  // Room that appears later (a program's raw writes may find some that
  // cooked ones do not) is taken at once.
  filler_ = ::fork();
  if (filler_ == 0) {
    ::dup2(fd, 0);
    ::close_range(1, ~0U, 0);
    for (;;) {
      FillUp(0);
      ::usleep(2000);
    }
  }
  ::close(fd);
}

StalledReader::~StalledReader() { Release(); }

void StalledReader::Release() {
  if (filler_ <= 0) return;
  ::kill(filler_, SIGKILL);
  ::waitpid(filler_, nullptr, 0);
  filler_ = -1;
}

std::string Drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 300) <= 0 || !(p.revents & POLLIN)) return got;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace ptytest
