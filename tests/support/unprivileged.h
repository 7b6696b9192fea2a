// A body of test code run without root's privileges: permission bits bind
// a run as root (as in CI) only once it has given up being root, so tests of
// what a user who may not read a folder sees run their body here.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace test_support {

// Runs `body` in a forked child and returns its text. When the tests run as
// root, the child first hands `tree` to the unprivileged user 65534 and takes
// that user's ids, so that permission bits hold in it. A child that does not
// end normally gives "child failed".
inline std::string run_unprivileged(const std::filesystem::path& tree, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    bool ready = true;
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      ready = ::lchown(tree.c_str(), nobody, nobody) == 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(tree))
        ready = ready && ::lchown(e.path().c_str(), nobody, nobody) == 0;
      ready = ready && ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
    }
    const std::string text = ready ? body() : "cannot drop privileges";
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

}  // namespace test_support
