// A disk whose fsync stalls (a stalled USB stick, a network folder), stood
// in for over a scope by the atomic write's system calls: every fsync of a
// file or folder sleeps ms first. The real calls come back at the scope's
// end; not to be swapped while a write runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "config/text_file.h"

namespace test_support {

class SlowFsync {
 public:
  explicit SlowFsync(uint32_t ms) {
    delay_ms() = ms;
    static const CorvaneV4::AtomicFileOps ops = {open_file, ::write, stalled_fsync, ::close, ::rename, ::unlink};
    CorvaneV4::set_atomic_file_ops(&ops);
  }
  ~SlowFsync() { CorvaneV4::set_atomic_file_ops(nullptr); }
  SlowFsync(const SlowFsync&) = delete;
  SlowFsync& operator=(const SlowFsync&) = delete;

 private:
  static std::atomic<uint32_t>& delay_ms() {
    static std::atomic<uint32_t> ms{0};
    return ms;
  }
  static int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
  static int stalled_fsync(int fd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms().load()));
    return ::fsync(fd);
  }
};

}  // namespace test_support
