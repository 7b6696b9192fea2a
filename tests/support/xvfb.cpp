// The tests' own X server (see xvfb.h).
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

const char* Xvfb::program() { return XVFB_PROGRAM; }

bool Xvfb::available() { return access(XVFB_PROGRAM, X_OK) == 0; }

bool Xvfb::start(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", fds[1]);
    execl(XVFB_PROGRAM, XVFB_PROGRAM, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The number and its newline may come in two writes; the server gives up
  // if the pipe closes between them.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace test_support
