// The removal of what killed writers of write_text_file_atomic left behind.
//
// A temporary is taken only by its exact name (atomic_temporary.h) and only
// when it is a regular file nobody holds: every writer locks its temporary
// (flock) from right after the exclusive create until its rename is done,
// and a lock dies with its process, in whatever pid namespace that ran.
// The lock is tried without waiting, and the name is checked to still be
// the file that was locked before it is unlinked. A writer whose fresh
// temporary is removed between its create and its lock sees the file
// unlinked once it holds it and makes another (text_file.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "config/atomic_temporary.h"
#include "config/text_file.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

// A decimal without sign or leading zeros, at most `max`.
template <typename T>
bool canonical_decimal(std::string_view text, T max, T& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0') || text[0] < '0' || text[0] > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

std::string atomic_temporary_name(const std::string& target, pid_t pid, unsigned attempt) {
  return target + ".tmp" + std::to_string(pid) + "-" + std::to_string(attempt);
}

bool atomic_temporary_target(std::string_view name, std::string_view& target) {
  const size_t tmp = name.rfind(".tmp");
  const size_t dash = name.rfind('-');
  if (tmp == std::string_view::npos || tmp == 0 || dash == std::string_view::npos || dash < tmp) return false;
  pid_t pid = 0;
  unsigned attempt = 0;
  if (!canonical_decimal(name.substr(tmp + 4, dash - tmp - 4), std::numeric_limits<pid_t>::max(), pid) ||
      pid == 0 || !canonical_decimal(name.substr(dash + 1), kAtomicTemporaryAttempts - 1, attempt))
    return false;
  target = name.substr(0, tmp);
  return true;
}

bool remove_unheld_file(const fs::path& path) {
  struct stat named;
  // Only a regular file is opened: opening a device can act on it.
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held;
  // A writer at work holds the lock; where locks cannot be taken at all the
  // file stays too.
  bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                 ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  removed = removed && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

size_t remove_stale_temporaries(const fs::path& folder, const std::function<bool(std::string_view)>& ours) {
  std::error_code ec;
  size_t removed = 0;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string_view target;
    if (atomic_temporary_target(name, target) && ours(target) && remove_unheld_file(it->path())) ++removed;
  }
  return removed;
}

size_t remove_stale_temporaries(const fs::path& folder, std::string_view target) {
  return remove_stale_temporaries(folder, [target](std::string_view t) { return t == target; });
}

}  // namespace CorvaneV4
