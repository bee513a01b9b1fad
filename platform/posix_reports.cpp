// The door's own reports on the real machine: the log's appends, standard
// error and output, and whether standard error is the caller's line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// One write may take only part of the text, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, the next call offers the 6 from offset 4.
void WriteFd(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The rest of the text is dropped and the caller is not told; trying again on a lasting
      // error would loop forever.
      return;
    }
  }
}

// The same open file, terminal or socket.
bool SameObject(const struct stat& a, const struct stat& b) {
  // Device nodes at different paths can stand for one terminal yet differ in inode, so character
  // devices are compared by the device they name.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool AppendToFile(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return false;
  // Written in a single call, unlike WriteFd: a short write returns false although part of the
  // text may already be in the file.
  const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

void WriteStandardError(std::string_view text) { WriteFd(2, text); }
void WriteStandardOutput(std::string_view text) { WriteFd(1, text); }

bool StandardErrorIsLine(std::string_view spec) {
  struct stat err {};
  if (::fstat(2, &err) != 0) return false;
  struct stat line {};
  if (spec.empty() || spec == "-") {
    // Without a named line the caller sits on standard input or output, and a match with either is
    // enough.
    for (int fd : {0, 1}) {
      if (::fstat(fd, &line) == 0 && SameObject(err, line)) return true;
    }
    return false;
  }
  if (spec.substr(0, 3) == "fd:") {
    // "fd:7" leaves "7", so descriptor 7 is compared.
    const int fd = std::atoi(std::string(spec.substr(3)).c_str());
    return ::fstat(fd, &line) == 0 && SameObject(err, line);
  }
  // stat follows symbolic links, so a link to the terminal matches too; a path that cannot be
  // examined gives false.
  return ::stat(std::string(spec).c_str(), &line) == 0 && SameObject(err, line);
}

bool EnvSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace platform
