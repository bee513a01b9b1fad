// DOS names on a Linux file system, and the file services behind them.
// Shared by both machines: the fake one works on real files too.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files_impl.h"
#include "platform/platform.h"

namespace platform {
namespace {

// DOS error numbers returned (negated) by the file services.
constexpr int kBadFileNumber = 52;
constexpr int kNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kFileExists = 58;
constexpr int kDiskFull = 61;
constexpr int kTooManyFiles = 67;
constexpr int kBadFileName = 64;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;

// Uses lstat, so a symbolic link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir whose name equals name ignoring letter case; the first
// in byte order when several do, so the choice never depends on the
// directory's order. Empty when there is none.
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  // An empty dir stands for the current directory, as it does in Join.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (best.empty() || best > e->d_name) best = e->d_name;
  }
  ::closedir(d);
  return best;
}

// Walks the path a component at a time; a component that does not exist
// as written is looked up ignoring case. Once nothing matches, the rest is
// kept as written (it cannot exist).
std::string MatchCase(const std::string& path) {
  // An absolute path starts from "/", a relative one from nothing. With a directory BBS on disk,
  // "bbs/users.dat" first becomes "BBS", and users.dat is then looked up inside BBS.
  std::string result = (!path.empty() && path[0] == '/') ? "/" : "";
  bool searching = true;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    // Doubled, leading and trailing slashes give empty parts, which are dropped here.
    if (part.empty()) continue;
    std::string candidate = Join(result, part);
    // An exact match wins over one in another case, and the directory is read only when there is
    // none.
    if (searching && part != "." && part != ".." && !Exists(candidate)) {
      std::string found = FindIgnoringCase(result, part);
      if (found.empty()) {
        searching = false;
      } else {
        candidate = Join(result, found);
      }
    }
    result = candidate;
  }
  // The loop drops a closing slash, so it is put back. A result that is not empty means path is
  // not empty either, which back() needs.
  if (!result.empty() && result.back() != '/' && path.back() == '/') result += '/';
  return result;
}

constexpr int kDriveCount = 26;

// True when path is root or below it; rest is the part below, without a
// leading slash.
bool Below(const std::string& root, const std::string& path, std::string& rest) {
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    rest.clear();
    return true;
  }
  // Without this test "/bbs2" would count as below "/bbs". An empty root stands for "/", and every
  // absolute path is below it.
  if (path[root.size()] != '/') return false;
  rest = path.substr(root.size() + 1);
  return true;
}

// A slot of the handle table; an fd of -1 marks it free.
struct OpenFileEntry {
  int fd = -1;
  OpenMode mode = kOpenRead;
};
// Handle n is slot n - 1, so 0 is never a handle. Slots are freed in place and the table never
// shrinks, which keeps the other handles valid when one is closed.
std::vector<OpenFileEntry> g_files;
constexpr std::size_t kMaxFiles = 64;

// Null for a handle out of range or already closed. The pointer is into the vector, so do not keep
// it across AddHandle, which may move the entries.
OpenFileEntry* Entry(int handle) {
  if (handle < 1 || static_cast<std::size_t>(handle) > g_files.size()) return nullptr;
  OpenFileEntry& e = g_files[static_cast<std::size_t>(handle) - 1];
  return e.fd >= 0 ? &e : nullptr;
}

// Takes the lowest free slot before growing the table. On failure the descriptor still belongs to
// the caller, who must close it.
int AddHandle(int fd, OpenMode mode) {
  for (std::size_t i = 0; i < g_files.size(); ++i) {
    if (g_files[i].fd < 0) {
      g_files[i] = {fd, mode};
      return static_cast<int>(i) + 1;
    }
  }
  if (g_files.size() >= kMaxFiles) return -kTooManyFiles;
  g_files.push_back({fd, mode});
  return static_cast<int>(g_files.size());
}

// Not found: 53 when the directory exists, 76 when the path does not.
int MissingError(const std::string& path) {
  // For "BBS/X.DAT" the directory is "BBS", for "/X.DAT" it is "/", and for a bare name it is the
  // current directory.
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kNotFound;
  return kPathNotFound;
}

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case kOpenRead: return O_RDONLY;
    case kOpenWrite: return O_WRONLY;
    case kOpenReadWrite: return O_RDWR;
    case kOpenCreate: return O_WRONLY | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

// F_SETLK does not wait: a range held by another process fails at once. A length of 0 is refused
// because fcntl would take it as "to the end of the file, however it grows". These locks belong to
// the process, so two handles in this program do not block each other.
bool SetLock(int handle, short type, std::int64_t offset, std::int64_t length) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr || offset < 0 || length <= 0) return false;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return ::fcntl(e->fd, F_SETLK, &fl) == 0;
}

}  // namespace

namespace files {

// Gives the positive number; the file services negate it, so that a result below zero is an error.
// An errno not listed becomes 75.
int DosError(int errno_value) {
  switch (errno_value) {
    case ENOENT: return kNotFound;
    case ENOTDIR:
    case ELOOP: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case EISDIR: return kPathFileAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceIo;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENAMETOOLONG: return kBadFileName;
    case EBADF: return kBadFileNumber;
    case EEXIST: return kFileExists;
    default: return kPathFileAccess;
  }
}

// Returns a handle from 1 up, or a negated DOS error.
int OpenFile(std::string_view dos_name, OpenMode mode) {
  std::string path = HostPath(dos_name);
  if (path.empty()) return -kBadFileName;
  int fd;
  do {
    fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, as the stat in MissingError can change errno.
    int err = errno;
    return -(err == ENOENT ? MissingError(path) : DosError(err));
  }
  struct stat st;
  // Linux opens a directory for reading without complaint, so it is turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -kPathFileAccess;
  }
  int handle = AddHandle(fd, mode);
  // With the table full no handle refers to the descriptor, so it would leak.
  if (handle < 0) ::close(fd);
  return handle;
}

}  // namespace files

// Drive 0 is A. Closing slashes are stripped, so a drive mapped to "/" gives an empty string,
// which is not the same as nullopt: callers add the slash themselves.
std::optional<std::string> DriveDirectory(int drive) {
  if (drive < 0 || drive >= kDriveCount) return std::nullopt;
  std::string name = "VELM_DRIVE_";
  name += static_cast<char>('A' + drive);
  std::string dir = GetEnv(name.c_str());
  if (dir.empty()) return std::nullopt;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

// The mapped drive whose directory holds the current one, the deepest when several do. With C at
// /srv and D at /srv/bbs, a session in /srv/bbs/doors is on D. Failing that, the first drive
// without a mapping, and C when all 26 are mapped.
int WorkingDrive() {
  const std::string cwd = CurrentDirectory();
  int best = -1;
  std::size_t best_length = 0;
  int first_unmapped = -1;
  std::string rest;
  for (int i = 0; i < kDriveCount; ++i) {
    const int drive = (i + 2) % kDriveCount;  // C to Z, then A and B
    const std::optional<std::string> root = DriveDirectory(drive);
    if (!root) {
      if (first_unmapped < 0) first_unmapped = drive;
      continue;
    }
    // A drive mapped to "/" has length 0, which is never greater than the starting 0; the test of
    // best lets it in. On equal lengths the earlier drive stays.
    if (Below(*root, cwd, rest) && (best < 0 || root->size() > best_length)) {
      best = drive;
      best_length = root->size();
    }
  }
  if (best >= 0) return best;
  return first_unmapped >= 0 ? first_unmapped : 2;
}

std::optional<std::string> WorkingDirectoryOn(int drive) {
  if (drive < 0 || drive >= kDriveCount) return std::nullopt;
  std::string rest;
  // A drive without a mapping counts as rooted at "/", so its directory is the whole current path.
  // With C at /srv/bbs, /srv/bbs/doors/velm gives "doors\velm"; a current directory outside the
  // drive gives nullopt.
  if (!Below(DriveDirectory(drive).value_or(""), CurrentDirectory(), rest)) return std::nullopt;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return rest;
}

std::string HostPath(std::string_view dos_name) {
  std::string name(dos_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  bool had_drive = false;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    const int drive = std::toupper(static_cast<unsigned char>(name[0])) - 'A';
    name.erase(0, 2);
    if (const std::optional<std::string> dir = DriveDirectory(drive)) name = *dir + '/' + name;
    had_drive = true;
  }
  std::string path = MatchCase(name);
  // A bare "C:" without a mapping leaves nothing, and means the current directory.
  if (path.empty() && had_drive) path.assign(1, '.');
  return path;
}

// May return fewer bytes than asked for; 0 is the end of the file.
int FileRead(int handle, void* buf, int count) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return -kBadFileNumber;
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::read(e->fd, buf, static_cast<std::size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -files::DosError(errno) : static_cast<int>(n);
}

// Goes on after a short write until all is written. An error part way returns the error alone,
// though the bytes before it are already in the file.
int FileWrite(int handle, const void* buf, int count) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return -kBadFileNumber;
  const char* p = static_cast<const char*>(buf);
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(e->fd, p + done, static_cast<std::size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -files::DosError(errno);
    }
    // Going round again on no progress could loop forever.
    if (n == 0) return -kDiskFull;
    done += static_cast<int>(n);
  }
  return done;
}

// A seek past the end succeeds; a read there then returns 0.
int FileSeek(int handle, std::int64_t offset) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return -kBadFileNumber;
  if (::lseek(e->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -files::DosError(errno);
  return 0;
}

std::int64_t FileSize(int handle) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return -kBadFileNumber;
  struct stat st;
  if (::fstat(e->fd, &st) != 0) return -files::DosError(errno);
  return static_cast<std::int64_t>(st.st_size);
}

bool FileLock(int handle, std::int64_t offset, std::int64_t length) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return false;
  // fcntl refuses a write lock on a descriptor opened for reading, so such a handle takes a shared
  // lock.
  return SetLock(handle, e->mode == kOpenRead ? F_RDLCK : F_WRLCK, offset, length);
}

void FileUnlock(int handle, std::int64_t offset, std::int64_t length) {
  SetLock(handle, F_UNLCK, offset, length);
}

void FileClose(int handle) {
  OpenFileEntry* e = Entry(handle);
  if (e == nullptr) return;
  ::close(e->fd);
  // Frees the slot; the next OpenFile may give the same handle number to another file.
  e->fd = -1;
}

void CloseAllFiles() {
  for (OpenFileEntry& e : g_files) {
    if (e.fd >= 0) ::close(e.fd);
    e.fd = -1;
  }
}

bool CanOpenForReading(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ordinary = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ordinary;
}

// The day of last change in local time. On failure the three outputs are left as they were.
bool FileDate(std::string_view dos_name, int& month, int& day, int& year) {
  std::string path = HostPath(dos_name);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  if (!ok) return false;
  std::tm tm{};
  time_t t = st.st_mtime;
  if (::localtime_r(&t, &tm) == nullptr) return false;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  year = tm.tm_year + 1900;
  return true;
}

int FileRename(std::string_view from, std::string_view to) {
  std::string src = HostPath(from);
  std::string dst = HostPath(to);
  if (src.empty() || dst.empty()) return -kBadFileName;
  // Checked first so that a missing source is told apart as 53 or 76. An existing file under the
  // new name is replaced, as rename does.
  if (!Exists(src)) return -MissingError(src);
  if (::rename(src.c_str(), dst.c_str()) != 0) return -files::DosError(errno);
  return 0;
}

// Reports nothing: a file that is missing or cannot be removed is passed over.
void FileRemove(std::string_view dos_name) {
  std::string path = HostPath(dos_name);
  if (!path.empty()) ::unlink(path.c_str());
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return {};
    // ERANGE means the path did not fit, so it is tried again with twice the room; other errors
    // give an empty string.
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Changes the directory for the whole process, so relative names resolve from the new one
// afterwards.
bool ChangeDirectory(std::string_view dos_path) {
  std::string path = HostPath(dos_path);
  return !path.empty() && ::chdir(path.c_str()) == 0;
}

}  // namespace platform
