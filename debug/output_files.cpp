// The debug output folder (see output_files.h). openat2 resolves the path
// beneath the folder with symbolic links refused; where the kernel lacks
// it, the path is walked one component at a time with O_NOFOLLOW opens.
#include "debug/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "debug/protocol/request_args.h"

namespace {

int s_folder = -1;

constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

// Plain relative components only.
bool plain(const char* path) {
  if (!path || !*path || path[0] == '/') return false;
  for (const char* p = path; *p;) {
    const char* end = strchr(p, '/');
    const size_t n = end ? size_t(end - p) : strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// The walk for kernels without openat2; a link met anywhere gives ELOOP
// or ENOTDIR.
int walk_open(int folder, const char* path, int flags) {
  std::string rest = path;
  int dir = dup(folder);
  for (size_t slash; dir >= 0 && (slash = rest.find('/')) != std::string::npos;) {
    const std::string part = rest.substr(0, slash);
    rest.erase(0, slash + 1);
    if (part.empty() || part == ".") continue;
    const int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    close(dir);
    errno = saved;
    dir = next;
  }
  if (dir < 0) return -1;
  const int fd = openat(dir, rest.c_str(), flags | O_NOFOLLOW, 0644);
  const int saved = errno;
  close(dir);
  errno = saved;
  return fd;
}

}  // namespace

bool debug_output_path_allowed(const char* path) {
  if (!plain(path)) return false;
  debug_output_folder_init();
  // Each existing folder on the way must be a folder, not a link to one.
  for (const char* slash = strchr(path, '/'); slash; slash = strchr(slash + 1, '/')) {
    const std::string folder(path, size_t(slash - path));
    struct stat st;
    if (fstatat(s_folder, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) return false;
  }
  struct stat st;
  return fstatat(s_folder, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode);
}

bool debug_output_path_arg(const char* line, const char* key, const char* fallback, char* out, size_t capacity,
                           const char** error) {
  switch (debug_arg_path(line, key, capacity, out)) {
    case DEBUG_PATH_OK:
      return true;
    case DEBUG_PATH_ABSENT:
      if (fallback && strlen(fallback) < capacity) {
        strcpy(out, fallback);
        return true;
      }
      *error = DEBUG_OUTPUT_MISSING;
      return false;
    case DEBUG_PATH_INVALID:
      break;
  }
  *error = DEBUG_OUTPUT_INVALID;
  return false;
}

void debug_output_folder_init() {
  if (s_folder < 0) s_folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

namespace {

int open_beneath(const char* path, int flags, bool* outside) {
  if (outside) *outside = false;
  if (!plain(path)) {
    if (outside) *outside = true;
    return -1;
  }
  debug_output_folder_init();
  if (s_folder < 0) return -1;
  open_how how;
  memset(&how, 0, sizeof how);
  how.flags = uint64_t(flags);
  // openat2 refuses a mode with an open that creates nothing.
  how.mode = (flags & O_CREAT) ? 0644 : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = int(syscall(SYS_openat2, s_folder, path, &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) fd = walk_open(s_folder, path, flags);
  if (fd < 0 && (errno == ELOOP || errno == EXDEV || errno == ENOTDIR) && outside) *outside = true;
  return fd;
}

}  // namespace

int debug_output_open(const char* path, bool* outside) { return open_beneath(path, kWriteFlags, outside); }

int debug_output_open_for_owner(const char* path, bool* outside, bool* created) {
  int fd = open_beneath(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, outside);
  if (created) *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open_beneath(path, O_WRONLY | O_CLOEXEC, outside);
  return fd;
}

bool debug_output_make_folders(const char* path, bool* outside) {
  if (outside) *outside = false;
  if (!plain(path)) {
    if (outside) *outside = true;
    return false;
  }
  debug_output_folder_init();
  if (s_folder < 0) return false;
  // One component at a time, never through a link: each folder is made
  // inside the one opened before it.
  std::string rest = path;
  int dir = dup(s_folder);
  bool made = true;
  while (dir >= 0 && !rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string part = rest.substr(0, slash);
    rest.erase(0, slash == std::string::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (mkdirat(dir, part.c_str(), 0755) != 0 && errno != EEXIST) {
      made = false;
      break;
    }
    const int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && outside) *outside = true;
    close(dir);
    dir = next;
  }
  if (dir < 0) return false;
  close(dir);
  return made;
}

void debug_output_remove(const char* path) {
  if (plain(path) && s_folder >= 0) unlinkat(s_folder, path, 0);
}

FILE* debug_output_fopen(const char* path, bool* outside) {
  const int fd = debug_output_open(path, outside);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

void debug_output_proc_path(int fd, char out[32]) { snprintf(out, 32, "/proc/self/fd/%d", fd); }
