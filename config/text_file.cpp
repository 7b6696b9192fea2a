// Whole-file reads and crash-safe replacement of whole files.
//
// The replacement writes into a unique temporary file created beside the
// target (same directory, so the final rename stays on one file system),
// fsyncs it, renames it over the target and fsyncs the directory. Nothing is
// ever written to the target path itself. The temporary is locked from right
// after its create until the rename is done (through a second descriptor, so
// that the first can be closed and its error seen before the rename), which
// is how the sweep (stale_temporaries.cpp) tells a live writer's work from a
// dead one's leftover. Each target's folder is swept for its leftovers once
// a process: by the start-up that reads it, or else at its first write.
#include "config/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "config/atomic_temporary.h"
#include "config/input_file.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const AtomicFileOps kRealOps = {real_open, ::write, ::fsync, ::close, ::rename, ::unlink};
AtomicFileOps s_ops = kRealOps;

// Locks the temporary just created on fd and answers whether it is still
// ours: a sweep may have removed it before the lock was taken. The lock is
// taken on a second descriptor (-1 when none could be made), so it outlives
// the close of fd.
int hold_temporary(int fd, bool* removed) {
  *removed = false;
  const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (hold < 0) return -1;
  int locked;
  while ((locked = ::flock(hold, LOCK_EX)) != 0 && errno == EINTR) {
  }
  // Where no lock can be taken no sweep can take one either, so the file
  // is still ours.
  struct stat st;
  *removed = locked == 0 && ::fstat(hold, &st) == 0 && st.st_nlink == 0;
  return hold;
}

}  // namespace

void set_atomic_file_ops(const AtomicFileOps* ops) { s_ops = ops ? *ops : kRealOps; }

void remove_stale_temporaries_of(const fs::path& file) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (!swept.insert(file.string()).second) return;
  }
  remove_stale_temporaries(file.parent_path(), file.filename().string());
}

static void set_error(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

TextFileRead read_text_file(const fs::path& path, std::string& out, std::string* error, size_t max_bytes) {
  out.clear();
  const InputFile file = open_input_file(path.c_str());
  if (file.fd < 0) {
    if (error) *error = path.string() + ": " + input_file_reason(file);
    return file.status == InputFileStatus::missing ? TextFileRead::missing : TextFileRead::unreadable;
  }
  const int err = read_input_to_end(file.fd, out, max_bytes);
  ::close(file.fd);
  if (err == 0) return TextFileRead::ok;
  out.clear();
  if (err == EFBIG) {
    if (error) *error = path.string() + ": larger than " + std::to_string(max_bytes) + " bytes";
    return TextFileRead::too_large;
  }
  set_error(error, path.string(), err);
  return TextFileRead::unreadable;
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

bool write_text_file_atomic(const fs::path& path, std::string_view text, std::string* error, AtomicLink link) {
  if (path.empty()) {
    if (error) *error = "empty path";
    return false;
  }
  std::error_code ec;
  fs::path target = path;
  if (link == AtomicLink::follow && fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) target = resolved;
  }
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  remove_stale_temporaries_of(target);

  // A unique sibling created with O_EXCL and mode 0666, so the kernel applies
  // the umask to a new file exactly as it would to the target itself.
  std::string tmpl;
  int fd = -1, hold = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < kAtomicTemporaryAttempts; ++attempt) {
    tmpl = atomic_temporary_name(target.string(), ::getpid(), attempt);
    fd = s_ops.open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    bool removed = false;
    hold = hold_temporary(fd, &removed);
    if (hold < 0) {
      const int err = errno;
      s_ops.close(fd);
      s_ops.unlink(tmpl.c_str());
      set_error(error, target.string(), err);
      return false;
    }
    if (removed) {  // swept before it was held: the name may be another's by now
      s_ops.close(fd);
      ::close(hold);
      fd = hold = -1;
      errno = EAGAIN;
    }
  }
  if (fd < 0) {
    set_error(error, target.string(), errno);
    return false;
  }
  // The mode of the file at the path, not of one a link there names when
  // the link itself is replaced.
  struct stat old_stat;
  const bool old_file = link == AtomicLink::follow ? ::stat(target.c_str(), &old_stat) == 0
                                                   : ::lstat(target.c_str(), &old_stat) == 0 &&
                                                         S_ISREG(old_stat.st_mode);
  if (old_file) ::fchmod(fd, old_stat.st_mode & 07777);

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
  if (!ok) s_ops.unlink(tmpl.c_str());
  ::close(hold);
  if (!ok) {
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

}  // namespace CorvaneV4
