// What a test puts where the program reads a file, to see it refused at
// once: something other than a file (a FIFO nobody writes to, a folder, a
// link to /dev/zero), and a block device the test may open for reading.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

struct SpecialFile {
  const char* what;
  bool (*make)(const std::filesystem::path& at);  // false when it could not be made
};

inline const SpecialFile kSpecialFiles[] = {
    {"a FIFO", [](const std::filesystem::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
    {"a folder",
     [](const std::filesystem::path& at) {
       std::error_code ec;
       return std::filesystem::create_directory(at, ec);
     }},
    {"a link to /dev/zero",
     [](const std::filesystem::path& at) {
       std::error_code ec;
       std::filesystem::create_symlink("/dev/zero", at, ec);
       return !ec;
     }},
};

// An unused loop device, which holds no sectors; empty when there is none
// (or the test may not open it).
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
