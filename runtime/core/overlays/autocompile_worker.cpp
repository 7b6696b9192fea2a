// The autocompile worker (see autocompile.h): the tool-chain command run
// through /bin/sh in a process group of its own, its output collected by a
// reader thread into a tail and parsed line by line for the result line,
// and the back-off that delays the next run after an unsuccessful one.
//
// The child inherits no descriptor but its output pipe (and /dev/null as
// standard input): the pipe is created close-on-exec and everything above
// standard error is closed before the exec. Shutdown sends SIGTERM to the
// group, waits a bounded time and then sends SIGKILL, so a child that
// ignores SIGTERM cannot hold the program's exit.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/overlays/autocompile.h"
#include "config/input_file.h"
#include "runtime/core/crash/crash_trace.h"

// Runs one shell command at a time in the background and turns its output and exit status into a
// decision on when the next one may start. A request passes may_start and reaches start_run, which
// forks the child and starts a reader thread; the reader feeds the output to the tail and the line
// parser, reaps the child and sets the state to done. The poll then joins the reader, judges the
// run and sets the state back to idle, without which no further request is accepted. The shared
// state is s_w, whose mutex covers the child's pid, the tail, the result and the per-run counters.
extern char** environ;

namespace {

// start_run moves idle to running, the reader moves running to done, and the poll or a shutdown
// moves back to idle. Done is a state of its own because the reader still has to be joined and the
// back-off settled before another run may reuse the buffers.
enum : int { kIdle = 0, kRunning = 1, kDone = 2 };

constexpr size_t kTailBytes = 8192;
constexpr size_t kLineBytes = 1024;
constexpr int kShutdownGraceMs = 2000;
constexpr int kUrgentGraceMs = 100;

struct Result {
  int seen;
  uint32_t ok, failed, skipped;
};

// The line buffer, its length and the overlong flag are used without the mutex in take_bytes:
// start_run resets them before the reader exists, and from then on the reader alone touches them.
// The back-off fields are never touched by the reader.
struct Worker {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<int> state{kIdle};
  // -1 until the child has been reaped, then its exit code, or 128 plus the signal number when a
  // signal ended it, for example 137 after SIGKILL (9).
  std::atomic<int> last_exit{-1};
  pid_t child = -1;
  pthread_t reader{};
  bool reader_started = false;
  int stop_pipe[2] = {-1, -1};  // written at shutdown: the reader stops reading

  uint32_t consecutive = 0;
  uint64_t retry_deadline = 0;  // monotonic ms, 0 = none

  char tail[kTailBytes];
  size_t tail_len = 0;
  char line[kLineBytes];
  size_t line_len = 0;
  bool overlong = false;

  Result result = {};
  uint64_t failed_total = 0;
  uint64_t runs = 0, fails = 0, overlong_lines = 0, deferred = 0;
  uint64_t commits = 0, commit_fails = 0, rescans = 0, drops = 0;
  uint64_t ready = 0, ready_high = 0;

  uint64_t (*clock)(void) = nullptr;
};

Worker s_w;

// A result of 0 means the clock could not be read; may_start refuses to start on it while a
// deadline is set.
uint64_t monotonic_ms() {
  if (s_w.clock) return s_w.clock();
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

// The count goes up before the delay is taken, so the first failure waits 1000 << 0 = 1 s, the
// ninth 1000 << 8 = 256 s, and the tenth would be 512 s but is cut to 300 s. The caps on the count
// and the exponent keep the shift in range however long the failures go on.
void back_off() {
  ++s_w.fails;
  if (s_w.consecutive < 31) ++s_w.consecutive;
  const uint32_t exponent = s_w.consecutive - 1 < 18 ? s_w.consecutive - 1 : 18;
  uint64_t delay = 1000ull << exponent;
  if (delay > 300000) delay = 300000;
  s_w.retry_deadline = monotonic_ms() + delay;
}

// ---- Output -----------------------------------------------------------------

bool field_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One "name=digits" field at p; returns the end, or null.
const char* parse_field(const char* p) {
  const char* start = p;
  while (field_char(*p)) ++p;
  if (p == start || *p != '=') return nullptr;
  const char* digits = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p == digits ? nullptr : p;
}

// Moves p past the name and its digits. The limit is tested after each digit, so the 64-bit value
// cannot wrap however many digits follow: 4294967295 is accepted and 4294967296 is refused.
bool parse_u32(const char*& p, const char* name, uint32_t* out) {
  const size_t n = strlen(name);
  if (strncmp(p, name, n) != 0) return false;
  p += n;
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + uint64_t(*p++ - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = uint32_t(v);
  return true;
}

// With the mutex held.
void append_tail(const char* data, size_t n) {
  if (n > kTailBytes) {
    data += n - kTailBytes;
    n = kTailBytes;
  }
  if (s_w.tail_len + n > kTailBytes) {
    const size_t drop = s_w.tail_len + n - kTailBytes;
    memmove(s_w.tail, s_w.tail + drop, s_w.tail_len - drop);
    s_w.tail_len -= drop;
  }
  memcpy(s_w.tail + s_w.tail_len, data, n);
  s_w.tail_len += n;
}

// Ends the line collected so far. An overlong line is only counted, since its stored part is
// incomplete, and that count alone makes the run unsuccessful. A later result line replaces an
// earlier one.
void end_line() {
  pthread_mutex_lock(&s_w.mutex);
  if (s_w.overlong) {
    ++s_w.overlong_lines;
  } else {
    s_w.line[s_w.line_len] = '\0';
    Result r = {1, 0, 0, 0};
    if (autocompile_parse_result_line(s_w.line, &r.ok, &r.failed, &r.skipped)) s_w.result = r;
    else if (!strncmp(s_w.line, "PSX_SHARD_PUBLISHED ", 20) && s_w.line_len > 20) ++s_w.deferred;
  }
  pthread_mutex_unlock(&s_w.mutex);
  s_w.line_len = 0;
  s_w.overlong = false;
}

// The mutex is released before the bytes are split into lines because end_line takes it again, and
// this mutex is not recursive. Text after the last newline stays in the line buffer and is never
// parsed here; the poll finds such a result line through the tail.
void take_bytes(const char* data, size_t n) {
  pthread_mutex_lock(&s_w.mutex);
  append_tail(data, n);
  pthread_mutex_unlock(&s_w.mutex);
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c == '\n') {
      end_line();
      continue;
    }
    // One byte stays free for the terminator end_line writes, so a line holds at most 1023
    // characters.
    if (s_w.line_len >= kLineBytes - 1) {
      s_w.overlong = true;
      continue;
    }
    s_w.line[s_w.line_len++] = c;
  }
}

struct ReaderArgs {
  int fd;
  int stop_fd;
  pid_t child;
};

// Reads until the pipe reports its end, which comes only when every holder of the write end has
// closed it, descendants of the shell included. The stop pipe is the other way out, tested before
// the read so that a pipe still held open cannot block the thread. It owns the argument block and
// the read end and releases both.
void* reader_thread(void* arg) {
  const ReaderArgs a = *static_cast<ReaderArgs*>(arg);
  free(arg);
  char chunk[1024];
  for (;;) {
    struct pollfd fds[2] = {{a.fd, POLLIN, 0}, {a.stop_fd, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;  // shutdown: the group has been killed
    const ssize_t n = read(a.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    take_bytes(chunk, size_t(n));
  }
  close(a.fd);
  int status = 0;
  pid_t got;
  do got = waitpid(a.child, &status, 0);
  while (got < 0 && errno == EINTR);
  int exit_status = -1;
  if (got == a.child) {
    if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exit_status = 128 + WTERMSIG(status);
  }
  s_w.last_exit.store(exit_status);
  pthread_mutex_lock(&s_w.mutex);
  if (s_w.child == a.child) s_w.child = -1;
  pthread_mutex_unlock(&s_w.mutex);
  // Stored last: once the guest thread sees done it joins this thread and reads the exit status
  // and the result, so both must be final by then.
  s_w.state.store(kDone);
  return nullptr;
}

// ---- The child --------------------------------------------------------------

// The allowed CPU with the lowest maximum frequency (ties: the higher
// number; an unreadable frequency counts as the highest), or -1.
int slowest_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  int best = -1;
  unsigned long long best_freq = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    unsigned long long freq = ~0ull;
    char path[96];
    snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cpufreq/cpuinfo_max_freq", cpu);
    if (FILE* f = fopen(path, "re")) {
      if (fscanf(f, "%llu", &freq) != 1) freq = ~0ull;
      fclose(f);
    }
    // With CPUs 0 to 3 at 1800000 and 4 to 7 at 2400000, the "<=" moves the choice up to CPU 3 and
    // the faster ones leave it there. When no frequency can be read, all compare equal and the
    // last allowed CPU is taken.
    if (best < 0 || freq <= best_freq) {
      best = cpu;
      best_freq = freq;
    }
  }
  return best;
}

// The child's environment: the parent's without the four names set here.
std::vector<std::string> child_environment(const char* cache_dir, const char* captures) {
  static const char* const kOwn[] = {"PSX_OVERLAY_CACHE_DIR=", "PSX_OVERLAY_CAPTURES=",
                                     "PSX_OVERLAY_LIVE_AUTOCOMPILE=", "PSX_OVERLAY_DEFER_ACTIVATION="};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    bool own = false;
    for (const char* name : kOwn) own = own || !strncmp(*e, name, strlen(name));
    if (!own) env.emplace_back(*e);
  }
  // An empty path leaves its variable out altogether, even if the parent had it set, because the
  // parent's entry was filtered out above.
  if (cache_dir && *cache_dir) env.push_back(std::string(kOwn[0]) + cache_dir);
  if (captures && *captures) env.push_back(std::string(kOwn[1]) + captures);
  env.emplace_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
  env.emplace_back("PSX_OVERLAY_DEFER_ACTIVATION=1");
  return env;
}

void close_inherited_descriptors() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
  // Used when the close_range call is not available or is refused: closes one number at a time,
  // with 65536 as the bound when the limit is unknown or larger.
  const long max = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) close(int(fd));
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void run_child(int out_fd, int null_fd, int cpu, const char* dir, const char* command, char** envp) {
  setpgid(0, 0);
  // The copies made by dup2 do not carry the close-on-exec flag, so they survive the exec while
  // the originals are closed below. Failures before the exec end in status 127, which the parent
  // sees as the run's exit status.
  if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(out_fd, 2) < 0) _exit(127);
  close_inherited_descriptors();
  // The lowest priority the process may take; a refused step leaves the
  // build running at the priority it has.
  setpriority(PRIO_PROCESS, 0, 19);
  struct sched_param param = {};
  sched_setscheduler(0, SCHED_IDLE, &param);
#ifdef SYS_ioprio_set
  syscall(SYS_ioprio_set, 1 /* IOPRIO_WHO_PROCESS */, 0, 3 << 13 /* IOPRIO_CLASS_IDLE */);
#endif
  // The affinity passes on to whatever the shell starts, so the whole build shares this one CPU.
  if (cpu >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  if (dir && *dir && chdir(dir) != 0) _exit(127);
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
  execve("/bin/sh", argv, envp);
  _exit(127);
}

// Returns 1 only once both the child and its reader exist. A failure on the way releases what was
// opened and counts as an unsuccessful run through back_off, so a system short of descriptors or
// processes is not asked again on each request.
int start_run() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    back_off();
    return 0;
  }
  // Created on the first run and kept for later ones; shutdown closes it and resets it to -1,
  // after which the next run makes a new one.
  if (s_w.stop_pipe[0] < 0 && pipe2(s_w.stop_pipe, O_CLOEXEC) != 0) {
    s_w.stop_pipe[0] = s_w.stop_pipe[1] = -1;
    close(out[0]);
    close(out[1]);
    back_off();
    return 0;
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pthread_mutex_lock(&s_w.mutex);
  s_w.ready = s_w.ready_high = s_w.commits = s_w.commit_fails = s_w.drops = 0;
  s_w.deferred = s_w.overlong_lines = 0;
  s_w.line_len = 0;
  s_w.overlong = false;
  s_w.tail_len = 0;
  s_w.result = Result{};
  s_w.last_exit.store(-1);
  pthread_mutex_unlock(&s_w.mutex);

  // The environment, the CPU and the command are prepared before the fork because the child of a
  // threaded process may not allocate memory or use stdio before its exec.
  const std::vector<std::string> env = child_environment(autocompile_cache_dir(), autocompile_captures_path());
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int cpu = slowest_cpu();
  const std::string command = autocompile_command(), dir = autocompile_working_dir();

  const pid_t pid = null_fd < 0 ? -1 : fork();
  if (pid == 0) run_child(out[1], null_fd, cpu, dir.c_str(), command.c_str(), envp.data());
  // The parent has to give up its copy of the write end, or the reader would never see the end of
  // the output.
  close(out[1]);
  if (null_fd >= 0) close(null_fd);
  if (pid < 0) {
    close(out[0]);
    back_off();
    return 0;
  }
  // Done here as well as in the child, since either may run first; kill(-pid) needs the group to
  // exist whichever does.
  setpgid(pid, pid);
  pthread_mutex_lock(&s_w.mutex);
  s_w.child = pid;
  pthread_mutex_unlock(&s_w.mutex);
  // Set before the thread is created: a short run could otherwise store done first and have it
  // overwritten with running, and the poll would then never end it.
  s_w.state.store(kRunning);
  ReaderArgs* args = static_cast<ReaderArgs*>(malloc(sizeof(ReaderArgs)));
  if (args) *args = ReaderArgs{out[0], s_w.stop_pipe[0], pid};
  if (!args || pthread_create(&s_w.reader, nullptr, reader_thread, args) != 0) {
    free(args);
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(out[0]);
    pthread_mutex_lock(&s_w.mutex);
    s_w.child = -1;
    pthread_mutex_unlock(&s_w.mutex);
    s_w.state.store(kIdle);
    back_off();
    return 0;
  }
  s_w.reader_started = true;
  ++s_w.runs;
  return 1;
}

// A finished run that has not been polled still blocks the next one, since its state is done and
// not idle.
bool may_start() {
  if (!autocompile_configured() || s_w.state.load() != kIdle) return false;
  if (s_w.retry_deadline) {
    const uint64_t now = monotonic_ms();
    if (!now || now < s_w.retry_deadline) return false;
  }
  return true;
}

// A capture file holds evidence when it is not an empty JSON array.
// (A FIFO or a device in its place holds none, and is never waited on.)
bool holds_evidence(const char* path) {
  FILE* f = CorvaneV4::open_input_stream(path);
  if (!f) return false;
  int c;
  do c = fgetc(f);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  bool evidence = c != EOF;
  // "[ ]" holds no evidence, while "[{" does, and so does a file whose first non-blank character
  // is something other than "[". Only the first one or two such characters are looked at.
  if (c == '[') {
    do c = fgetc(f);
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    evidence = c != ']';
  }
  fclose(f);
  return evidence;
}

// Looks at the store itself first, then at the .json files in the directory named after it with
// ".d" added, and stops at the first one that holds evidence.
bool capture_evidence_exists() {
  const char* store = autocompile_captures_path();
  if (!store || !*store) return false;
  if (holds_evidence(store)) return true;
  const std::string history = std::string(store) + ".d";
  bool found = false;
  if (DIR* d = opendir(history.c_str())) {
    while (dirent* e = readdir(d)) {
      const size_t n = strlen(e->d_name);
      if (n > 5 && !strcmp(e->d_name + n - 5, ".json") && holds_evidence((history + "/" + e->d_name).c_str())) {
        found = true;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

// The flag keeps a thread from being joined twice, as both the poll and shutdown come through
// here.
void join_reader() {
  if (!s_w.reader_started) return;
  pthread_join(s_w.reader, nullptr);
  s_w.reader_started = false;
}

const char* state_name(int state) { return state == kRunning ? "running" : state == kDone ? "done" : "idle"; }

}  // namespace

int autocompile_parse_result_line(const char* line, uint32_t* ok, uint32_t* failed, uint32_t* skipped) {
  if (!line) return 0;
  const char* p = line;
  static const char kHead[] = "PSX_SHARD_RESULT ";
  if (strncmp(p, kHead, sizeof kHead - 1) != 0) return 0;
  p += sizeof kHead - 1;
  uint32_t o, f, s;
  const auto gap = [&p] {
    if (!blank(*p)) return false;
    while (blank(*p)) ++p;
    return true;
  };
  // The three counts must come in this order with at least one blank between them. "ok=3 failed=0
  // skipped=1 ms=250" is accepted, "skipped=1x" is not, because what follows a number must be a
  // blank or the end. The outputs are written only after the whole line has passed.
  if (!parse_u32(p, "ok=", &o) || !gap() || !parse_u32(p, "failed=", &f) || !gap() || !parse_u32(p, "skipped=", &s))
    return 0;
  for (;;) {
    if (!*p) break;
    if (!blank(*p)) return 0;
    while (blank(*p)) ++p;
    if (!*p) break;
    p = parse_field(p);
    if (!p) return 0;
  }
  if (ok) *ok = o;
  if (failed) *failed = f;
  if (skipped) *skipped = s;
  return 1;
}

int autocompile_request(void) { return may_start() ? start_run() : 0; }

int autocompile_request_plan_repair(int cache_ready) {
  if (cache_ready || !may_start() || !capture_evidence_exists()) return 0;
  return start_run();
}

int autocompile_busy(void) { return s_w.state.load() != kIdle; }

void autocompile_poll_main(void) {
  if (s_w.state.load() != kDone) return;
  join_reader();
  pthread_mutex_lock(&s_w.mutex);
  if (!s_w.result.seen) {
    // The last result line in the tail, for a run whose lines were cut.
    std::string tail(s_w.tail, s_w.tail_len);
    // The last occurrence is taken, so the newest result wins. If no newline follows, the length
    // passed to substr is larger than what is left and the line runs to the end of the tail.
    const size_t at = tail.rfind("PSX_SHARD_RESULT");
    if (at != std::string::npos) {
      std::string line = tail.substr(at, tail.find('\n', at) - at);
      if (line.size() > 255) line.resize(255);
      Result r = {1, 0, 0, 0};
      if (autocompile_parse_result_line(line.c_str(), &r.ok, &r.failed, &r.skipped)) s_w.result = r;
    }
  }
  if (s_w.result.seen) s_w.failed_total += s_w.result.failed;
  // Skipped shards do not spoil a run: ok=3 failed=0 skipped=2 with exit status 0 clears the
  // back-off, while failed=1 starts one even when the exit status is 0. A run without a result
  // line is unsuccessful too.
  const bool success = s_w.result.seen && !s_w.result.failed && !s_w.drops && !s_w.commit_fails &&
                       !s_w.overlong_lines && s_w.last_exit.load() == 0;
  pthread_mutex_unlock(&s_w.mutex);
  s_w.state.store(kIdle);
  if (success) {
    s_w.consecutive = 0;
    s_w.retry_deadline = 0;
  } else {
    back_off();
  }
}

// Waits by watching the state and not with waitpid, because the reader is the one that reaps the
// child. A run ended here goes straight to idle without being counted as a failure.
void autocompile_shutdown(void) {
  pthread_mutex_lock(&s_w.mutex);
  const pid_t child = s_w.child;
  pthread_mutex_unlock(&s_w.mutex);
  if (child > 0 && s_w.state.load() == kRunning) {
    kill(-child, SIGTERM);
    bool ended = false;
    // A stop asked again does not wait out the tool chain's grace.
    const int grace = psx_stop_urgent() ? kUrgentGraceMs : kShutdownGraceMs;
    for (int waited = 0; waited < grace && !ended; waited += 10) {
      ended = s_w.state.load() == kDone;
      if (!ended) usleep(10000);
    }
    if (!ended) {
      kill(-child, SIGKILL);
      // Whatever still holds the pipe (a descendant that left the group)
      // no longer keeps the reader.
      for (int waited = 0; waited < kShutdownGraceMs && s_w.state.load() != kDone; waited += 10) usleep(10000);
      if (s_w.state.load() != kDone && s_w.stop_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t written = write(s_w.stop_pipe[1], &byte, 1);
        (void)written;
      }
    }
  }
  join_reader();
  // Closed only after the join, since the reader polls this pipe until it ends.
  if (s_w.stop_pipe[0] >= 0) {
    close(s_w.stop_pipe[0]);
    close(s_w.stop_pipe[1]);
    s_w.stop_pipe[0] = s_w.stop_pipe[1] = -1;
  }
  pthread_mutex_lock(&s_w.mutex);
  s_w.child = -1;
  s_w.ready = 0;
  pthread_mutex_unlock(&s_w.mutex);
  s_w.state.store(kIdle);
}

const char* autocompile_degraded_reason(void) { return nullptr; }

void autocompile_set_clock(uint64_t (*now_ms)(void)) { s_w.clock = now_ms; }

void autocompile_json_escape(const char* text, char* out, size_t size) {
  if (!out || !size) return;
  size_t o = 0;
  const size_t limit = size > 8 ? size - 8 : 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p && o < limit; ++p) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out[o++] = '\\';
      out[o++] = char(c);
    } else if (c == '\n') {
      out[o++] = '\\';
      out[o++] = 'n';
    } else if (c == '\t') {
      out[o++] = '\\';
      out[o++] = 't';
    } else if (c == '\r') {
    } else if (c < 0x20 || c >= 0x80) {
      o += size_t(snprintf(out + o, size - o, "\\u%04x", c));
    } else {
      out[o++] = char(c);
    }
  }
  out[o < size ? o : size - 1] = '\0';
}

int autocompile_status_json(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  char reason[720];
  autocompile_json_escape("", reason, sizeof reason);
  char tail[2048];
  pthread_mutex_lock(&s_w.mutex);
  // Only the last 900 bytes are shown, and escaping may shorten them further to fit the local
  // buffer. They are copied under the mutex and escaped after it is released, so the reader is not
  // held up.
  const size_t from = s_w.tail_len > 900 ? s_w.tail_len - 900 : 0;
  const std::string tail_text(s_w.tail + from, s_w.tail_len - from);
  const Result r = s_w.result;
  const uint64_t overlong = s_w.overlong_lines, deferred = s_w.deferred;
  pthread_mutex_unlock(&s_w.mutex);
  autocompile_json_escape(tail_text.c_str(), tail, sizeof tail);
  const uint64_t now = monotonic_ms();
  const uint64_t retry = s_w.retry_deadline > now ? s_w.retry_deadline - now : 0;
  const int n = snprintf(
      buffer, size,
      "{\"degraded\":0,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%llu,"
      "\"fails\":%llu,\"rescans\":%llu,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
      "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%llu,"
      "\"shard_result_seen\":%d,\"publish_ready\":%llu,\"publish_ready_highwater\":%llu,"
      "\"publish_preparing\":0,\"publish_prepare_count\":0,\"publish_prepare_fail\":0,"
      "\"publish_prepare_retry\":0,\"publish_prepare_giveup\":0,\"publish_prepare_total_us\":0,"
      "\"publish_prepare_max_us\":0,\"publish_prepare_last_us\":0,\"publish_commit_run\":%llu,"
      "\"publish_drops_run\":%llu,\"publish_load_fail_run\":%llu,\"publish_parse_fail_run\":%llu,"
      "\"publish_deferred_run\":%llu,\"activation\":\"next_launch\",\"output_tail\":\"%s\"}",
      reason, autocompile_configured(), state_name(s_w.state.load()), (unsigned long long)s_w.runs,
      (unsigned long long)s_w.fails, (unsigned long long)s_w.rescans, s_w.last_exit.load(), s_w.consecutive,
      (unsigned long long)retry, r.ok, r.failed, r.skipped, (unsigned long long)s_w.failed_total, r.seen,
      (unsigned long long)s_w.ready, (unsigned long long)s_w.ready_high, (unsigned long long)s_w.commits,
      (unsigned long long)s_w.drops, (unsigned long long)s_w.commit_fails, (unsigned long long)overlong,
      (unsigned long long)deferred, tail);
  // snprintf returns the length it wanted to write; when the text was cut, the length actually in
  // the buffer is size - 1.
  return n < 0 ? 0 : (size_t(n) < size ? n : int(size - 1));
}
