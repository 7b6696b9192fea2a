// A block device a test may open for reading: an unused loop device, which
// holds no sectors. Empty when there is none (or the test may not open it).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace test_support {

inline std::string openable_block_device() {
  for (int n = 0; n < 8; ++n) {
    const std::string path = "/dev/loop" + std::to_string(n);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return path;
  }
  return {};
}

}  // namespace test_support
