// A FIFO in place of TODAY.WIT for the end-to-end tests: a program that
// builds a listing is held in its read of the wit file until Release,
// which ends the file (empty).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace ptytest {

class HeldWitFile {
 public:
  explicit HeldWitFile(const std::string& dir) : path_(dir + "/TODAY.WIT") {
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) == 0)
      writer_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~HeldWitFile() { Release(); }
  bool ok() const { return writer_ >= 0; }
  void Release() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }
  // Waits until process pid has the wit file open, that is, is held in it.
  bool WaitHeld(pid_t pid) const {
    for (int i = 0; i < 1000; ++i) {
      if (HasOpen(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  bool HasOpen(pid_t pid) const {
    struct stat fifo;
    if (::stat(path_.c_str(), &fifo) != 0) return false;
    const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fd_dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (struct dirent* e = ::readdir(d)) {
      struct stat st;
      if (::stat((fd_dir + "/" + e->d_name).c_str(), &st) == 0 && st.st_ino == fifo.st_ino &&
          st.st_dev == fifo.st_dev)
        found = true;
    }
    ::closedir(d);
    return found;
  }

  std::string path_;
  int writer_ = -1;
};

}  // namespace ptytest
