// A full disk stood in for by a file-size limit (RLIMIT_FSIZE) over a
// scope: every write that would make a file larger than the limit fails
// with EFBIG, and SIGXFSZ is ignored meanwhile so the write only fails.
// The limit and the signal's disposition come back at the scope's end.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace test_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit small = old_;
    small.rlim_cur = rlim_t(bytes);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit old_;
  void (*old_handler_)(int);
  bool ok_ = false;
};

}  // namespace test_support
