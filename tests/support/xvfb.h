// An X server of one test's own: Xvfb picks a free display and names it on a
// pipe (-displayfd), so tests that run at the same time never share one. The
// server ends with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The server program the build found (it may be missing on the machine).
  static const char* program();
  static bool available();
  // Starts a server with one screen of `screen` ("640x480x24"); false when
  // it did not name its display.
  bool start(const char* screen);
  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace test_support
