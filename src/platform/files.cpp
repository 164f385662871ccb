#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform {
namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new file in the target's folder, named after the target; -1 with errno set
// when none can be made.
int createTemporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // 0666 less the umask, as any new file gets.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A replaced file keeps its permissions.
bool keepMode(int fd, const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) != 0) return true;
  return ::fchmod(fd, existing.st_mode & 07777) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string reasonOf(int error) { return std::error_code(error, std::generic_category()).message(); }

// Give up the temporary file: remove it (abandon closes it at fd first) and
// return the reason.
std::string discard(const std::string& temporary, int error) {
  ::unlink(temporary.c_str());
  return reasonOf(error);
}

std::string abandon(int fd, const std::string& temporary, int error) {
  ::close(fd);
  return discard(temporary, error);
}

// Flushes the whole temporary file open at fd to the disk, closes it and
// renames it over path.
std::string renameOver(int fd, const std::string& temporary, const std::string& path) {
  if (::fsync(fd) != 0) return abandon(fd, temporary, errno);
  if (::close(fd) != 0) return discard(temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return discard(temporary, errno);
  // The rename itself reaches the disk with its folder.
  const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::string replaceFile(const std::string& path, std::string_view bytes) {
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) return reasonOf(errno);
  if (!keepMode(fd, path) || !writeAll(fd, bytes)) return abandon(fd, temporary, errno);
  return renameOver(fd, temporary, path);
}

std::string replaceFileBy(const std::string& path, const std::function<std::string(const std::string&)>& write) {
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd < 0) return reasonOf(errno);
  if (!keepMode(fd, path)) return abandon(fd, temporary, errno);
  // fd stays open: the writer fills the same file, and fsync through any
  // descriptor of a file flushes all of it.
  const std::string failure = write(temporary);
  if (!failure.empty()) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure;
  }
  return renameOver(fd, temporary, path);
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string narrowPath(const std::string& path) { return path; }

std::string userDataFolder() {
  // The XDG base directories ignore a relative XDG_DATA_HOME.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return home && home[0] ? std::string(home) + "/.local/share" : std::string();
}

}  // namespace platform
