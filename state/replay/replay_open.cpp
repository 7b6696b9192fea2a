// Opening a replay file for the reader (see input_replay.h): only a regular
// file, opened without blocking (input_file.h), and read through a buffer
// that stops at the format's size bound, so a file that grows while it is
// read is refused at once instead of filling memory.
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <streambuf>

#include "config/input_file.h"
#include "state/replay/input_replay.h"

namespace input_replay {
namespace {

// The file's bytes up to a bound; over() tells that more followed.
class BoundedReader : public std::streambuf {
 public:
  BoundedReader(int fd, uint64_t bound) : fd_(fd), left_(bound) {}
  bool over() const { return over_; }
  bool failed() const { return failed_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    char probe;
    const size_t want = left_ < sizeof buffer_ ? size_t(left_) : sizeof buffer_;
    ssize_t n;
    do n = ::read(fd_, want ? buffer_ : &probe, want ? want : 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) failed_ = true;
    if (n <= 0) return traits_type::eof();
    if (!want) {
      over_ = true;
      return traits_type::eof();
    }
    left_ -= uint64_t(n);
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  uint64_t left_;
  bool over_ = false, failed_ = false;
  char buffer_[16384];
};

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

bool read_replay_file(const char* path, ReplayFile* out, std::string* error) {
  const CorvaneV4::InputFile file = CorvaneV4::open_input_file(path);
  if (file.wrong_kind) return fail(error, "input replay is not a regular file");
  if (file.fd < 0) return fail(error, "cannot open input replay");
  const int fd = file.fd;
  if (file.size > kReplayFileBound) {
    ::close(fd);
    return fail(error, "input replay is larger than a replay can be");
  }
  BoundedReader reader(fd, kReplayFileBound);
  std::istream in(&reader);
  std::string why;
  const bool parsed = parse_replay(in, out, &why);
  ::close(fd);
  if (reader.over()) return fail(error, "input replay is larger than a replay can be");
  if (reader.failed()) return fail(error, "cannot read input replay");
  if (!parsed && error) *error = why;
  return parsed;
}

}  // namespace input_replay
