// Whole-file reads and crash-safe replacement of whole files.
//
// The replacement writes into a unique temporary file created beside the
// target (same directory, so the final rename stays on one file system),
// fsyncs it, renames it over the target and fsyncs the directory. Nothing is
// ever written to the target path itself. The temporary's name carries the
// writer's process id, so that a later start-up can tell a dead writer's
// leftover from a live writer's work in progress.
#include "config/text_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const AtomicFileOps kRealOps = {real_open, ::write, ::fsync, ::close, ::rename, ::unlink};
AtomicFileOps s_ops = kRealOps;

// "<name>.tmp<pid>-<n>": the pid, or -1 for any other name.
long temporary_owner(std::string_view name, std::string_view prefix) {
  const size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || name.substr(0, prefix.size()) != prefix || tmp < prefix.size()) return -1;
  long pid = 0;
  size_t at = tmp + 4, digits = 0;
  for (; at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10; ++at, ++digits)
    pid = pid * 10 + (name[at] - '0');
  if (digits == 0 || at >= name.size() || name[at] != '-' || at + 1 == name.size()) return -1;
  for (++at; at < name.size(); ++at)
    if (name[at] < '0' || name[at] > '9') return -1;
  return pid;
}

}  // namespace

void set_atomic_file_ops(const AtomicFileOps* ops) { s_ops = ops ? *ops : kRealOps; }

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
    ssize_t n = s_ops.write(fd, p, left);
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
    fd = s_ops.open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  if (ok && s_ops.fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (s_ops.close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && s_ops.rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    s_ops.unlink(tmpl.c_str());
    set_error(error, target.string(), err);
    return false;
  }
  // Make the rename itself durable; a failure here does not undo the write.
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int dfd = s_ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd >= 0) {
    s_ops.fsync(dfd);
    s_ops.close(dfd);
  }
  return true;
}

size_t remove_stale_temporaries(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  size_t removed = 0;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const long pid = temporary_owner(name, prefix);
    // Only a writer that no longer runs; a pid in use again keeps its file
    // until a later start finds the pid free.
    if (pid <= 0 || (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;
    std::error_code file_ec;
    if (it->is_regular_file(file_ec) && fs::remove(it->path(), file_ec)) ++removed;
  }
  return removed;
}

}  // namespace CorvaneV4
