// Whole-file reads and crash-safe replacement of small text files.
//
// The replacement writes into a unique temporary file created beside the
// target (same directory, so the final rename stays on one file system),
// fsyncs it, renames it over the target and fsyncs the directory. Nothing is
// ever written to the target path itself.
#include "config/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CorvaneV4 {

static void set_error(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

TextFileRead read_text_file(const fs::path& path, std::string& out, std::string* error, size_t max_bytes) {
  out.clear();
  // Non-blocking, so a FIFO at the path reads as empty instead of hanging.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    set_error(error, path.string(), err);
    return err == ENOENT ? TextFileRead::missing : TextFileRead::unreadable;
  }
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      if (out.size() > max_bytes) {
        ::close(fd);
        out.clear();
        if (error) *error = path.string() + ": larger than " + std::to_string(max_bytes) + " bytes";
        return TextFileRead::too_large;
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // A directory opens but fails here with EISDIR.
      int err = errno;
      ::close(fd);
      out.clear();
      set_error(error, path.string(), err);
      return TextFileRead::unreadable;
    }
  }
  ::close(fd);
  return TextFileRead::ok;
}

static bool write_all(int fd, std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  return true;
}

bool write_text_file_atomic(const fs::path& path, std::string_view text, std::string* error) {
  if (path.empty()) {
    if (error) *error = "empty path";
    return false;
  }
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  // A unique sibling created with O_EXCL and mode 0666, so the kernel applies
  // the umask to a new file exactly as it would to the target itself.
  std::string tmpl;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    tmpl = target.string() + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    set_error(error, target.string(), errno);
    return false;
  }
  struct stat old_stat;
  if (::stat(target.c_str(), &old_stat) == 0) ::fchmod(fd, old_stat.st_mode & 07777);

  bool ok = write_all(fd, text);
  int err = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    set_error(error, target.string(), err);
    return false;
  }
  // Make the rename itself durable; a failure here does not undo the write.
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace CorvaneV4
