// Running one dialog program: posix_spawnp with an argument vector (never a
// shell, so titles and patterns reach the program as they are), the caller's
// environment, standard output into a pipe and standard error to /dev/null.
// A program ended by a signal counts as not runnable, so the next may run;
// one the host's stop request ended picked nothing.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/core/util/picker_internal.h"

extern char** environ;

namespace {

constexpr int kStopCheckMs = 250;  // how often a waiting dialog looks for a stop request

// Starts the program with its output on the write end of `fds`; the child's
// pid, or -1.
pid_t spawn_with_pipe(const std::vector<std::string>& argv, int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  return pid;
}

// Waits for the child; -1 when waiting failed or a signal ended it, else its
// exit status.
int wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads what the dialog writes. A stop request of the host ends the dialog
// and the reading (a child of the dialog may keep the pipe open), so the
// launcher can close.
ssize_t read_retrying(int fd, void* out, size_t n, pid_t pid, bool* stopped) {
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, kStopCheckMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (!launcher_stop_requested()) continue;
      *stopped = true;
      kill(pid, SIGTERM);
      return -1;
    }
    ssize_t got = read(fd, out, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace

int picker_run_program(const std::vector<std::string>& argv, bool many, char* buffer, size_t size) {
  buffer[0] = '\0';
  int fds[2];
  pid_t pid = spawn_with_pipe(argv, fds);
  if (pid < 0) return -1;
  size_t len = 0;
  bool overflow = false, stopped = false;
  if (!many) {
    // One path: the first line, cut to the buffer.
    char c;
    while (len + 1 < size && read_retrying(fds[0], &c, 1, pid, &stopped) == 1 && c != '\n' && c != '\r')
      buffer[len++] = c;
  } else {
    char chunk[4096];
    ssize_t got;
    while ((got = read_retrying(fds[0], chunk, sizeof chunk, pid, &stopped)) > 0) {
      if (overflow || len + static_cast<size_t>(got) >= size) {
        overflow = true;  // keep draining so the child is not stuck on a full pipe
        continue;
      }
      memcpy(buffer + len, chunk, static_cast<size_t>(got));
      len += static_cast<size_t>(got);
    }
  }
  buffer[len] = '\0';
  close(fds[0]);
  int status = wait_child(pid);
  if (stopped) {
    buffer[0] = '\0';
    return 0;
  }
  if (status < 0 || overflow) {
    buffer[0] = '\0';
    return -1;
  }
  if (status != 0 || len == 0) {
    buffer[0] = '\0';
    return 0;
  }
  if (!many) return 1;
  int entries = launcher_parse_file_list(buffer, buffer, size);
  if (entries <= 0) buffer[0] = '\0';
  return entries;
}
