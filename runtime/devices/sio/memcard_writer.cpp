// The memory cards' writer thread (see memcard_writer.h).
//
// One thread, "memcard-write", started on the first hand-off, serves both
// cards. Everything it shares with the guest thread lives in one record
// under one mutex: the two hand-off images, their paths and generations.
// The record holds no object with a destructor, so the thread may outlive
// static destruction at exit without touching freed memory; an exit-time
// handler stops and joins it after the final flush. The guest thread never
// waits for a write: it takes the mutex only to copy changed sectors, and
// the writer holds the mutex only while it copies an image out or records a
// result, never across the file write. Only `settle` (exit, rebinding) and
// `wait_done` (the shutdown's final flush) wait for the disk; once the exit
// gives up on a slow write (`abandon`), nothing waits for it any more and
// the process may end while the writer is still inside it (the rename
// keeps the file whole, old or new).
#include "runtime/devices/sio/memcard_writer.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <string>
#include <string_view>

#include "config/text_file.h"
#include "runtime/devices/sio/memcard.h"

namespace memcard_writer {
namespace {

constexpr uint64_t kRetryNs = 5000000000ull;  // a failed write is tried again after this pause
constexpr size_t kErrorBytes = 256;

struct Pending {
  uint8_t image[MEMCARD_BYTES];
  char path[MEMCARD_PATH_MAX];
  uint64_t handed;     // generation of the newest hand-off
  uint64_t written;    // generation the file holds
  uint64_t precious;   // newest generation that carries precious changes
  uint64_t failed;     // generation whose write failed last, 0 when none
  uint64_t retry_at;   // monotonic ns at which a failed write is tried again
  bool busy;           // a write of this card is in flight
  bool hurry;          // write at once, even within a failed write's pause
  char error[kErrorBytes];  // reason of the last failure, empty after a success
};

struct Writer {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake;  // work for the writer (monotonic clock)
  pthread_cond_t idle;  // a write finished
  pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_t thread;
  bool started, stop;
  bool abandoned;  // the exit stopped waiting for writes
  Pending card[2];
  std::atomic<uint32_t> failures[2];  // failed saves, per card
  uint8_t out[MEMCARD_BYTES];  // the writer's copy of the image it writes
  char out_path[MEMCARD_PATH_MAX];
};

Writer s_w;

uint64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void init_conditions() {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&s_w.wake, &attr);
  pthread_cond_init(&s_w.idle, &attr);
  pthread_condattr_destroy(&attr);
}

void ensure_conditions() { pthread_once(&s_w.once, init_conditions); }

bool write_image(const char* path, const uint8_t* image, std::string* error) {
  return CorvaneV4::write_text_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(image), MEMCARD_BYTES), error);
}

// Records the result of writing generation gen of card c. Mutex held.
void record(int c, uint64_t gen, bool ok, const std::string& reason) {
  Pending& p = s_w.card[c];
  if (ok) {
    if (gen > p.written) p.written = gen;
    p.failed = 0;
    if (p.error[0]) fprintf(stderr, "corvane: memory card %d saved to %s again\n", c + 1, p.path);
    p.error[0] = 0;
    return;
  }
  const std::string why = reason.empty() ? "write failed" : reason;
  // A save that fails: changes no failed write carried before, or a new
  // reason. A retry of the same image after the pause is no new save.
  if (gen > p.failed || why != p.error) s_w.failures[c].fetch_add(1);
  p.failed = gen;
  p.retry_at = now_ns() + kRetryNs;
  if (why != p.error) {
    fprintf(stderr, "corvane: memory card %d cannot be saved (%s); it stays in memory and is tried again\n", c + 1,
            why.c_str());
    snprintf(p.error, sizeof p.error, "%s", why.c_str());
  }
}

// The file lacks the newest hand-off and the card has a file. Mutex held.
bool unwritten(const Pending& p) { return p.handed != p.written && p.path[0]; }

// Writes what the file lacks on the calling thread. Mutex held, no write
// in flight: the writer does not take the card meanwhile.
void write_here(int c) {
  Pending& p = s_w.card[c];
  p.hurry = false;
  if (!unwritten(p)) return;
  std::string reason;
  const bool ok = write_image(p.path, p.image, &reason);
  record(c, p.handed, ok, reason);
}

// The card the writer should write now, or -1; *wait_until receives the
// earliest retry time of a card that failed (0 when none). Mutex held.
int next_card(uint64_t now, uint64_t* wait_until) {
  *wait_until = 0;
  for (int c = 0; c < 2; ++c) {
    const Pending& p = s_w.card[c];
    if (p.busy || !unwritten(p)) continue;
    if (p.hurry || p.failed != p.handed || now >= p.retry_at) return c;
    if (!*wait_until || p.retry_at < *wait_until) *wait_until = p.retry_at;
  }
  return -1;
}

void* writer_main(void*) {
  pthread_setname_np(pthread_self(), "memcard-write");
  pthread_mutex_lock(&s_w.mutex);
  while (!s_w.stop) {
    uint64_t wait_until = 0;
    const int c = next_card(now_ns(), &wait_until);
    if (c < 0) {
      if (!wait_until) {
        pthread_cond_wait(&s_w.wake, &s_w.mutex);
      } else {
        struct timespec ts = {time_t(wait_until / 1000000000ull), long(wait_until % 1000000000ull)};
        pthread_cond_timedwait(&s_w.wake, &s_w.mutex, &ts);
      }
      continue;
    }
    Pending& p = s_w.card[c];
    const uint64_t gen = p.handed;
    memcpy(s_w.out, p.image, MEMCARD_BYTES);
    memcpy(s_w.out_path, p.path, MEMCARD_PATH_MAX);
    p.busy = true;
    p.hurry = false;
    pthread_mutex_unlock(&s_w.mutex);
    std::string reason;
    const bool ok = write_image(s_w.out_path, s_w.out, &reason);
    pthread_mutex_lock(&s_w.mutex);
    p.busy = false;
    record(c, gen, ok, reason);
    pthread_cond_broadcast(&s_w.idle);
  }
  pthread_mutex_unlock(&s_w.mutex);
  return nullptr;
}

// At exit, after the final flush: the thread ends before the process does,
// unless the exit gave up on the write it may still be inside.
void stop_at_exit() {
  pthread_mutex_lock(&s_w.mutex);
  s_w.stop = true;
  const bool abandoned = s_w.abandoned;
  pthread_cond_signal(&s_w.wake);
  pthread_mutex_unlock(&s_w.mutex);
  if (!abandoned) pthread_join(s_w.thread, nullptr);
}

// Mutex held. A thread that cannot start leaves the cards to settle.
void ensure_thread() {
  if (s_w.started) return;
  s_w.started = pthread_create(&s_w.thread, nullptr, writer_main, nullptr) == 0;
  if (s_w.started) atexit(stop_at_exit);
}

void wait_idle(const Pending& p) {
  while (p.busy) pthread_cond_wait(&s_w.idle, &s_w.mutex);
}

}  // namespace

void hand_off(int card, const uint8_t* image, const SectorSet& changed, bool precious, const char* path) {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  Pending& p = s_w.card[card];
  if (strcmp(p.path, path) != 0) {
    snprintf(p.path, sizeof p.path, "%s", path);
    memcpy(p.image, image, MEMCARD_BYTES);
  } else {
    for (uint32_t word = 0; word < 16; ++word)
      for (uint64_t bits = changed.bits[word]; bits; bits &= bits - 1) {
        const uint32_t at = (word * 64 + uint32_t(__builtin_ctzll(bits))) * MEMCARD_SECTOR_BYTES;
        memcpy(p.image + at, image + at, MEMCARD_SECTOR_BYTES);
      }
  }
  ++p.handed;
  if (precious) p.precious = p.handed;
  ensure_thread();
  pthread_cond_signal(&s_w.wake);
  pthread_mutex_unlock(&s_w.mutex);
}

bool settle(int card) {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  Pending& p = s_w.card[card];
  if (!s_w.abandoned) {
    wait_idle(p);
    write_here(card);
  }
  const bool clean = p.handed == p.written;
  pthread_mutex_unlock(&s_w.mutex);
  return clean;
}

void hurry(int card) {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  Pending& p = s_w.card[card];
  if (unwritten(p)) {
    p.hurry = true;
    pthread_cond_signal(&s_w.wake);
  }
  pthread_mutex_unlock(&s_w.mutex);
}

bool wait_done(int card, uint32_t ms) {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  Pending& p = s_w.card[card];
  // Without a writer thread nothing else will write the card.
  if (!s_w.started && !s_w.abandoned) write_here(card);
  const uint64_t until = now_ns() + uint64_t(ms) * 1000000ull;
  // Written, or failed by a write that began after hurry.
  const auto done = [&p] { return !p.busy && (!unwritten(p) || (!p.hurry && p.failed == p.handed)); };
  while (!done() && !s_w.abandoned) {
    if (now_ns() >= until) break;
    struct timespec ts = {time_t(until / 1000000000ull), long(until % 1000000000ull)};
    pthread_cond_timedwait(&s_w.idle, &s_w.mutex, &ts);
  }
  const bool r = done() || s_w.abandoned;
  pthread_mutex_unlock(&s_w.mutex);
  return r;
}

void abandon() {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  s_w.abandoned = true;
  pthread_mutex_unlock(&s_w.mutex);
}

void forget(int card) {
  ensure_conditions();
  pthread_mutex_lock(&s_w.mutex);
  Pending& p = s_w.card[card];
  if (!s_w.abandoned) wait_idle(p);
  p.path[0] = 0;
  p.handed = p.written = p.precious = p.failed = 0;
  p.hurry = false;
  p.error[0] = 0;
  pthread_mutex_unlock(&s_w.mutex);
}

bool behind(int card) {
  pthread_mutex_lock(&s_w.mutex);
  const bool r = s_w.card[card].handed != s_w.card[card].written;
  pthread_mutex_unlock(&s_w.mutex);
  return r;
}

bool losing(int card) {
  pthread_mutex_lock(&s_w.mutex);
  const bool r = s_w.card[card].precious > s_w.card[card].written;
  pthread_mutex_unlock(&s_w.mutex);
  return r;
}

uint32_t failure_serial(int card) { return s_w.failures[card].load(); }

bool last_error(int card, char* buf, uint32_t size) {
  pthread_mutex_lock(&s_w.mutex);
  const Pending& p = s_w.card[card];
  const bool failed = p.error[0] != 0;
  if (failed && buf && size) snprintf(buf, size, "%s", p.error);
  pthread_mutex_unlock(&s_w.mutex);
  return failed;
}

}  // namespace memcard_writer
