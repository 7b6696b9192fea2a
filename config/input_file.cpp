// Opening a file for reading without waiting on what stands at its path (see
// input_file.h). The kind is checked with stat before the open, so a FIFO's
// writer is never released and a device never sees an open, and with fstat
// after it, on what was actually opened.
#include "config/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace CorvaneV4 {
namespace {

bool taken(const struct stat& st, InputFileKind kind) {
  return S_ISREG(st.st_mode) || (kind == InputFileKind::disc_image && S_ISBLK(st.st_mode));
}

InputFile failed(int error) {
  InputFile f;
  f.status = error == ENOENT ? InputFileStatus::missing : InputFileStatus::unreadable;
  f.error = error;
  return f;
}

InputFile refused(const struct stat& st) {
  InputFile f;
  f.status = InputFileStatus::unreadable;
  f.error = S_ISDIR(st.st_mode) ? EISDIR : 0;
  f.wrong_kind = true;
  return f;
}

}  // namespace

InputFile open_input_file(const char* path, InputFileKind kind) {
  if (!path || !*path) return failed(ENOENT);
  struct stat st;
  if (::stat(path, &st) != 0) return failed(errno);
  if (!taken(st, kind)) return refused(st);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(errno);
  const bool looked = ::fstat(fd, &st) == 0;
  if (!looked || !taken(st, kind)) {
    const InputFile f = looked ? refused(st) : failed(errno);
    ::close(fd);
    return f;
  }
  // Reads of a file or a disc never wait; the flag only goes so that the
  // descriptor behaves as any other.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  InputFile f;
  f.fd = fd;
  f.status = InputFileStatus::ok;
  if (S_ISREG(st.st_mode)) {
    f.size = uint64_t(st.st_size);
  } else {
    // A block device's size is where its end lies.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    f.size = end > 0 ? uint64_t(end) : 0;
    ::lseek(fd, 0, SEEK_SET);
  }
  return f;
}

InputFile probe_input_file(const char* path, InputFileKind kind) {
  InputFile f = open_input_file(path, kind);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  return f;
}

int read_input_to_end(int fd, std::string& out, size_t max_bytes) {
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, size_t(n));
      if (out.size() > max_bytes) return EFBIG;
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

FILE* open_input_stream(const char* path, InputFile* file, InputFileKind kind) {
  InputFile f = open_input_file(path, kind);
  FILE* stream = f.fd >= 0 ? ::fdopen(f.fd, "rb") : nullptr;
  if (f.fd >= 0 && !stream) {
    const int fd = f.fd;
    f = failed(errno);
    ::close(fd);
  }
  if (file) *file = f;
  return stream;
}

std::string input_file_reason(const InputFile& file) {
  return file.error ? std::strerror(file.error) : "not a regular file";
}

}  // namespace CorvaneV4
