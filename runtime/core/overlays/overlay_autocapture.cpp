// Automatic capture, preservation of executed code about to be overwritten,
// the DMA region list and the private-execution image (see
// overlay_capture.h). The periodic pipeline runs idle -> writing -> written
// (-> provider pending) -> idle, with a pending snapshot in between when a
// write failed; evidence is cleared after every periodic capture and for
// every preserved page range, so a region appears in a later capture only
// when it ran again.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "runtime/core/links/render_auth_link.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture_internal.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/devices/cdrom/cdrom.h"


// A program without the overlay loader (the runtime's own tests) counts no
// shard candidates.
#pragma weak overlay_loader_registered_count

PSX_DEFINE int32_t g_overlay_capture_private_execution_enabled = 0;

namespace overlay_capture {
namespace {

// Preservation works in whole pages of this size. The execution bitmaps hold one bit per 4-byte
// instruction in 32-bit words, so one bitmap word stands for 128 bytes and one page for 32 such
// words.
constexpr uint32_t kPage = 4096;
// In each frame/millisecond pair the limit reached first ends the wait, so a run slower or faster
// than normal speed still samples and captures at a sensible rate.
constexpr uint64_t kCaptureFrames = 300, kCaptureMs = 5000, kSampleFrames = 120, kSampleMs = 2000;

// Why the last tick stopped where it did. The value indexes kGateNames, so both lists must keep
// the same order.
enum Gate { kNone, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };
const char* const kGateNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                  "disabled", "write-busy", "interval"};

// A periodic snapshot between being taken and being committed. The writer thread fills digest, and
// 0 there means the write failed; the ticking side reads it only after joining that thread.
struct Periodic {
  Snapshot* snapshot;
  uint64_t digest;
  uint32_t retries;
  uint64_t retry_frame;
};

// A node owns its snapshot from the moment it is queued until the writer commits it or gives it
// up.
struct QueueNode {
  Snapshot* snapshot;
  uint32_t failures;
  QueueNode* next;
};

// State of the periodic pipeline. The writer thread touches just write_state and the digest inside
// pending; the other fields belong to the side that calls the tick.
struct Auto {
  int enabled;
  int game_started;
  std::atomic<int> write_state{0};  // 0 idle, 1 writing, 2 written
  Periodic* pending;
  pthread_t writer;
  bool writer_started;
  uint64_t provider_digest;
  bool provider_pending;
  uint64_t provider_frame;
  // The digest and registered count at the last accepted provider request. Finding both unchanged
  // marks a capture as futile.
  uint64_t last_requested;
  uint32_t last_registered;
  // Multiplier on the capture interval. It doubles per futile capture from 1 up to 64 and falls
  // back to 1 when a request is accepted.
  uint32_t futility = 1, futile_count;
  uint32_t requests, polls;
  bool sampled;
  uint64_t sample_frame, sample_ms;
  uint64_t dispatches_at_sample, insns_at_sample;
  uint64_t dispatch_delta, insns_delta;
  uint64_t next_frame, next_ms;
  Gate gate = kDisabled;
  uint64_t (*clock)(void);
};

// The mutex guards the queue and both flags. Commits and back-off sleeps run with it released.
struct Preserve {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  QueueNode* head;
  QueueNode* tail;
  bool stop;
  bool started;
  pthread_t thread;
};

struct Region {
  uint32_t address, length;
  std::vector<uint8_t> bytes;
};

// State of the one-shot private image: seeded means RAM has been copied into it, written means the
// output has been attempted and is not tried again.
struct Private {
  uint32_t pc;
  std::string path;
  uint8_t* image;
  bool seeded, written;
};

Auto s_auto;
Preserve s_preserve;
std::vector<Region> s_regions;
Private s_private;

uint64_t now_ms() {
  if (s_auto.clock) return s_auto.clock();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t ram_size() { return g_psx_ram_size ? g_psx_ram_size : PSX_RAM_BYTES_DEFAULT; }

void low_priority(const char* name) {
  char short_name[16] = {};
  // At most 15 characters plus the terminator fit, so "overlay-preserve-write" shows up as
  // "overlay-preserv".
  memcpy(short_name, name, std::min<size_t>(strlen(name), 15));  // the kernel keeps 15 characters
  pthread_setname_np(pthread_self(), short_name);
  // On Linux a thread id given here lowers that thread alone, leaving the emulation thread's
  // priority as it was.
  setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
}

// ---- Evidence -------------------------------------------------------------

void clear_all_evidence() {
  // The bitmaps take one bit per instruction word, hence RAM/4/8 bytes. The counters take four
  // bytes per instruction word, which comes to as many bytes as the RAM itself.
  memset(g_dirty_ram_exec_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
  memset(g_dirty_ram_exec_pc_counts, 0, PSX_RAM_BYTES_MAX);
  memset(g_dirty_ram_dispatch_pc_bitmap, 0, PSX_RAM_BYTES_MAX / 4 / 8);
  dirty_ram_exec_pages_reset();
}

// Both bounds must be multiples of 128, which the page rounding in preserve_region ensures. For
// 0x10000 to 0x11000 the loop looks at bitmap words 512 to 543.
bool pages_executed(uint32_t lo, uint32_t hi) {
  for (uint32_t w = lo / 128; w < hi / 128; ++w)
    if (g_dirty_ram_exec_pc_bitmap[w]) return true;
  return false;
}

// For one page this clears 128 bytes in each bitmap and 4096 bytes of counters. The bounds must be
// page-aligned, or neighbouring code would lose evidence too.
void clear_pages(uint32_t lo, uint32_t hi) {
  memset(&g_dirty_ram_exec_pc_bitmap[lo / 128], 0, (hi - lo) / 32);
  memset(&g_dirty_ram_dispatch_pc_bitmap[lo / 128], 0, (hi - lo) / 32);
  memset(&g_dirty_ram_exec_pc_counts[lo / 4], 0, hi - lo);
  for (uint32_t p = lo / kPage; p < hi / kPage; ++p) dirty_ram_exec_page_forget(p);
}

// ---- Preservation writer --------------------------------------------------

void* preserve_thread(void*) {
  low_priority("overlay-preserve-write");
  Preserve& q = s_preserve;
  pthread_mutex_lock(&q.mutex);
  for (;;) {
    while (!q.head && !q.stop) pthread_cond_wait(&q.cond, &q.mutex);
    // A stop request alone does not end the thread: it leaves only once the queue is empty, so
    // snapshots queued before the stop still get their tries.
    if (!q.head) break;  // stopped with the queue empty
    QueueNode* node = q.head;
    q.head = node->next;
    if (!q.head) q.tail = nullptr;
    // The disk write runs unlocked, so that preserve_enqueue on the emulation side does not wait
    // for it.
    pthread_mutex_unlock(&q.mutex);
    const uint64_t digest = commit_snapshot(node->snapshot, "preserve-outgoing");
    pthread_mutex_lock(&q.mutex);
    if (digest) {
      free_snapshot(node->snapshot);
      delete node;
      continue;
    }
    ++node->failures;
    // While running, a failed snapshot is retried without limit. After a stop it is given up at
    // its fifth failure, or an unwritable folder would hold up the exit for good.
    if (q.stop && node->failures >= 5) {
      fprintf(stderr, "corvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
      free_snapshot(node->snapshot);
      delete node;
      continue;
    }
    // The failed node goes to the tail, so one snapshot that cannot be written does not block
    // those behind it.
    node->next = nullptr;
    if (q.tail) q.tail->next = node;
    else q.head = node;
    q.tail = node;
    // The waits are 100, 200 and 300 ms for the first three failures and one second from the
    // fourth on.
    const uint32_t ms = node->failures > 3 ? 1000 : 100 * node->failures;
    pthread_mutex_unlock(&q.mutex);
    usleep(ms * 1000);
    pthread_mutex_lock(&q.mutex);
  }
  pthread_mutex_unlock(&q.mutex);
  return nullptr;
}

// On true the queue owns the snapshot; on false the caller still does and must free or keep it. A
// queue whose thread is not running refuses, since nothing would drain it.
bool preserve_enqueue(Snapshot* s) {
  Preserve& q = s_preserve;
  pthread_mutex_lock(&q.mutex);
  const bool running = q.started && !q.stop;
  QueueNode* node = running ? new (std::nothrow) QueueNode{s, 0, nullptr} : nullptr;
  if (node) {
    if (q.tail) q.tail->next = node;
    else q.head = node;
    q.tail = node;
    pthread_cond_signal(&q.cond);
  }
  pthread_mutex_unlock(&q.mutex);
  return node != nullptr;
}

// Blocks until the writer has drained the queue, then resets the flags so that
// preserve_writer_start can start a new thread. From the moment stop is set, preserve_enqueue
// refuses new work.
void preserve_stop() {
  Preserve& q = s_preserve;
  pthread_mutex_lock(&q.mutex);
  const bool started = q.started;
  q.stop = true;
  pthread_cond_signal(&q.cond);
  pthread_mutex_unlock(&q.mutex);
  if (!started) return;
  pthread_join(q.thread, nullptr);
  pthread_mutex_lock(&q.mutex);
  q.started = false;
  q.stop = false;
  pthread_mutex_unlock(&q.mutex);
}

// Must run while the old bytes are still in RAM. The range is clamped to RAM and widened to pages:
// 0x20 bytes at 0x80010010 become 0x10000 to 0x11000.
void preserve_region(uint32_t address, uint32_t length) {
  const uint32_t size = ram_size();
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (phys >= size || !length) return;
  // The sum is taken in 64 bits, so a huge length is clamped to the RAM size instead of wrapping
  // round to a small end.
  const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(phys) + length, size));
  const uint32_t lo = phys & ~(kPage - 1), hi = (end + kPage - 1) & ~(kPage - 1);
  if (!pages_executed(lo, hi)) return;
  Snapshot* s = take(lo, hi, true, true);
  if (!s || !preserve_enqueue(s)) {
    if (s) free_snapshot(s);
    // With no snapshot or no running queue, the capture is made on the spot, at the price of
    // stalling the caller.
    if (!capture_now("preserve-sync-fallback", lo, hi, true))
      fprintf(stderr, "corvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
  }
  // Cleared whatever the outcome: the pages are about to hold other bytes, and old execution marks
  // would otherwise be credited to the new code.
  clear_pages(lo, hi);
}

// ---- Periodic writer ------------------------------------------------------

void* periodic_thread(void* arg) {
  low_priority("overlay-capture-write");
  Periodic* p = static_cast<Periodic*>(arg);
  // The digest is stored before write_state becomes 2, because that value tells the tick the
  // result can be collected.
  p->digest = commit_snapshot(p->snapshot, "autocap");
  s_auto.write_state.store(2);
  return nullptr;
}

bool start_writer() {
  // Set before the thread exists. A quick writer may store 2 before pthread_create returns, and
  // setting 1 afterwards would wipe out that result.
  s_auto.write_state.store(1);
  if (pthread_create(&s_auto.writer, nullptr, periodic_thread, s_auto.pending) != 0) {
    s_auto.write_state.store(0);
    return false;
  }
  s_auto.writer_started = true;
  return true;
}

// The flag makes a repeated call do nothing, as joining the same thread twice is undefined. The
// callers join before they free the pending snapshot the thread works on.
void join_writer() {
  if (!s_auto.writer_started) return;
  pthread_join(s_auto.writer, nullptr);
  s_auto.writer_started = false;
}

void drop_pending() {
  if (!s_auto.pending) return;
  free_snapshot(s_auto.pending->snapshot);
  delete s_auto.pending;
  s_auto.pending = nullptr;
}

// Delays grow by 6 frames per failure: 6, 12, 18 and so on, levelling off at 60 from the tenth.
void retry_later(uint64_t frame) {
  Periodic& p = *s_auto.pending;
  ++p.retries;
  p.retry_frame = frame + std::min<uint64_t>(6ull * p.retries, 60);
}

uint32_t registered_count() { return &overlay_loader_registered_count ? uint32_t(overlay_loader_registered_count()) : 0; }

// Last stage of a successful capture: ask the code provider to work on it, or judge it futile. It
// stays pending while the provider is busy or declines, and the tick starts no new capture
// meanwhile.
void provider_step(uint64_t frame) {
  Auto& a = s_auto;
  const PsxCodeProvider* provider = code_provider_active();
  if (!a.provider_pending || frame < a.provider_frame) return;
  if (provider && provider->busy && provider->busy()) return;
  const uint32_t registered = registered_count();
  // Same evidence and no new shard since the last accepted request: asking again would bring
  // nothing, so the next capture is pushed back instead.
  if (a.provider_digest == a.last_requested && registered == a.last_registered) {
    ++a.futile_count;
    // The first futile capture waits 600 frames or 10 seconds, the next 1200 frames or 20 seconds,
    // up to 19200 frames or 320 seconds at factor 64.
    if (a.futility <= 63) a.futility *= 2;
    a.next_frame = frame + kCaptureFrames * a.futility;
    a.next_ms = now_ms() + kCaptureMs * a.futility;
    a.provider_pending = false;
    return;
  }
  if (provider && provider->request && provider->request()) {
    ++a.requests;
    a.futility = 1;
    a.last_requested = a.provider_digest;
    a.last_registered = registered;
    a.provider_pending = false;
    return;
  }
  ++a.polls;
  a.provider_frame = frame + std::min<uint64_t>(6ull * a.polls, 60);
}

}  // namespace

// A second call while the thread runs changes nothing. If the thread cannot be created, started
// stays false and preserve_region falls back to capturing synchronously.
void preserve_writer_start() {
  Preserve& q = s_preserve;
  pthread_mutex_lock(&q.mutex);
  if (!q.started) {
    q.stop = false;
    q.started = pthread_create(&q.thread, nullptr, preserve_thread, nullptr) == 0;
  }
  pthread_mutex_unlock(&q.mutex);
}

void private_execution_read_settings() {
  static bool read = false;
  if (read) return;
  read = true;
  const char* replay = getenv("PSX_OVERLAY_CAPTURE_REPLAY");
  const char* pc = getenv("PSX_OVERLAY_PRIVATE_EXEC_PC");
  const char* path = getenv("PSX_OVERLAY_PRIVATE_EXEC_SNAPSHOT");
  if (!replay || strcmp(replay, "1") != 0 || !pc || !*pc || !path || !*path || strlen(path) >= 768) return;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(pc, &end, 0);
  // Refuses trailing characters, overflow, zero and anything beyond 32 bits. Base 0 above lets the
  // address be written in hexadecimal with 0x.
  if (errno || *end || v == 0 || v > 0xFFFFFFFFull) return;
  s_private.image = static_cast<uint8_t*>(calloc(PSX_RAM_BYTES_MAX, 1));
  if (!s_private.image) return;
  s_private.pc = uint32_t(v);
  s_private.path = path;
  // Set last, when image, PC and path are in place, because the hooks test this flag alone before
  // using them.
  g_overlay_capture_private_execution_enabled = 1;
}

}  // namespace overlay_capture

using namespace overlay_capture;

// ---- Private execution ------------------------------------------------------

namespace {
void private_seed() {
  if (s_private.seeded || !g_psx_ram) return;
  memcpy(s_private.image, g_psx_ram, ram_size());
  s_private.seeded = true;
}
}  // namespace

void overlay_capture_private_note_execution(uint32_t pc) {
  if (!g_overlay_capture_private_execution_enabled || s_private.written) return;
  const uint32_t phys = pc & 0x1FFFFFFFu, target = s_private.pc & 0x1FFFFFFFu;
  // The target's own page includes the target, so an image not seeded by then is seeded here
  // before the write below.
  if ((phys & ~(kPage - 1)) == (target & ~(kPage - 1))) private_seed();
  if (phys != target) return;
  // Marked before the file is opened, so a failed write is not repeated each time the target PC
  // runs.
  s_private.written = true;
  const int fd = open(s_private.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    const ssize_t n = write(fd, s_private.image, ram_size());
    ok = n == ssize_t(ram_size());
    // The close comes first in the expression so that it runs even after a short write, and its
    // own failure counts as well.
    ok = close(fd) == 0 && ok;
  }
  if (!ok) unlink(s_private.path.c_str());
}

// ---- DMA hooks --------------------------------------------------------------

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
  // These hooks come before the transfer: afterwards the executed code would be gone from RAM and
  // could no longer be snapshotted.
  if (g_store.enabled && s_auto.game_started && length) preserve_region(address, length);
}

void overlay_capture_before_debug_write(uint32_t address, uint32_t length) {
  if (g_store.enabled && s_auto.game_started && length) preserve_region(address, length);
}

// Returns 1 when the transfer is held in the region list, 0 when it was refused or the list is
// full.
int overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t* host) {
  if (psx_od_render_auth_note_code_write) psx_od_render_auth_note_code_write(0, 1, address, length);
  // Latched here and not reset in this file. The preservation hooks and the automatic capture do
  // nothing until it is set.
  if (!s_auto.game_started && fntrace_is_game_started()) s_auto.game_started = 1;
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (!g_store.enabled || !length || !host || uint64_t(phys) + length > ram_size() || !s_auto.game_started) return 0;
  if (g_overlay_capture_private_execution_enabled) {
    const uint32_t target = s_private.pc & 0x1FFFFFFFu;
    // The first transfer covering the target copies the whole RAM; later transfers patch in just
    // their own bytes. Ordinary CPU stores made after seeding therefore do not reach the image.
    if (!s_private.seeded && target >= phys && target < phys + length) private_seed();
    else if (s_private.seeded) memcpy(s_private.image + phys, host, length);
  }
  // Regions are keyed by start address alone. A new transfer to a known address replaces the old
  // contents, while overlapping regions with another start stay as they are.
  for (Region& r : s_regions) {
    if (r.address != phys) continue;
    if (r.length == length && !memcmp(r.bytes.data(), host, length)) return 1;
    r.bytes.assign(host, host + length);
    r.length = length;
    return 1;
  }
  if (s_regions.size() >= OVERLAY_CAPTURE_MAX_REGIONS) return 0;
  s_regions.push_back(Region{phys, length, std::vector<uint8_t>(host, host + length)});
  return 1;
}

int32_t overlay_capture_count(void) { return int32_t(s_regions.size()); }

// Checksums a window rebuilt from the recorded transfers, not from live RAM. Gaps count as zero,
// and where regions overlap the later list entry wins. A failed allocation gives 0.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
  std::vector<uint8_t> buf;
  try {
    buf.assign(size, 0);
  } catch (...) {
    return 0;
  }
  const uint32_t base = address & 0x1FFFFFFFu;
  for (const Region& r : s_regions) {
    if (r.address < base || r.address - base >= size) continue;
    // Cuts a region at the window's end. With a size of 0x100, a region of 0x80 bytes at offset
    // 0xC0 gives 0x40 bytes.
    const uint32_t at = r.address - base, n = std::min(r.length, size - at);
    memcpy(buf.data() + at, r.bytes.data(), n);
  }
  return crc32_compute(buf.data(), size);
}

// ---- Automatic capture ------------------------------------------------------

int overlay_autocapture_set_enabled(int on) { return s_auto.enabled = on ? 1 : 0; }
// A null pointer brings back the monotonic system clock.
void overlay_autocapture_set_clock(uint64_t (*now)(void)) { s_auto.clock = now; }

// Advances the pipeline by one stage per call and returns early at the first stage that has to
// wait, recording which one in gate. A finished write comes first, then a pending snapshot, the
// provider, and last a new sample.
void overlay_autocapture_tick(void) {
  Auto& a = s_auto;
  const uint64_t frame = psx_core::host_frame_count();
  if (a.write_state.load() == 2) {
    a.gate = kWriteJoin;
    join_writer();
    a.write_state.store(0);
    if (a.pending->digest) {
      // The digest is copied out because drop_pending frees the structure that holds it.
      a.provider_digest = a.pending->digest;
      a.provider_pending = true;
      a.provider_frame = frame;
      drop_pending();
      provider_step(frame);
    } else {
      retry_later(frame);
    }
    return;
  }
  if (a.pending) {
    a.gate = kWriteRetry;
    // While the writer is still running write_state is 1, so this starts nothing and just waits.
    if (a.write_state.load() == 0 && frame >= a.pending->retry_frame && !start_writer()) retry_later(frame);
    return;
  }
  if (a.provider_pending) {
    a.gate = kProviderPending;
    provider_step(frame);
    return;
  }
  if (!a.enabled || !a.game_started) {
    a.gate = kDisabled;
    return;
  }
  if (a.write_state.load() != 0) {
    a.gate = kWriteBusy;
    return;
  }
  const uint64_t ms = now_ms();
  if (a.sampled && frame - a.sample_frame < kSampleFrames && ms - a.sample_ms < kSampleMs) {
    a.gate = kInterval;
    return;
  }
  a.gate = kNone;
  a.dispatch_delta = g_dirty_window_dispatches - a.dispatches_at_sample;
  a.insns_delta = g_dirty_window_insns_run - a.insns_at_sample;
  // The sample moves on even when a check below refuses the capture, so activity is measured per
  // sampling interval and does not pile up.
  a.dispatches_at_sample = g_dirty_window_dispatches;
  a.insns_at_sample = g_dirty_window_insns_run;
  a.sample_frame = frame;
  a.sample_ms = ms;
  a.sampled = true;
  // Goes on with at least 128 dispatches or 100000 interpreted instructions since the last sample;
  // less than that is not worth a snapshot.
  if (a.dispatch_delta <= 127 && a.insns_delta < 100000) return;
  if (cdrom_load_in_progress()) return;
  const PsxCodeProvider* provider = code_provider_active();
  if (provider && provider->busy && provider->busy()) return;
  if (frame < a.next_frame && ms < a.next_ms) return;

  // Scheduled before the snapshot is tried, so a failure also waits a full interval.
  a.next_frame = frame + kCaptureFrames;
  a.next_ms = ms + kCaptureMs;
  Snapshot* s = take(0, ram_size(), true, true);
  if (!s) return;
  a.pending = new (std::nothrow) Periodic{s, 0, 0, 0};
  if (!a.pending) {
    free_snapshot(s);
    return;
  }
  if (start_writer()) {
    // Cleared only once a writer has the snapshot. If no thread could be started, the snapshot is
    // dropped but the evidence stays for a later capture.
    clear_all_evidence();
  } else {
    drop_pending();
  }
}

void overlay_capture_wait_pending(void) {
  Auto& a = s_auto;
  if (a.writer_started) {
    join_writer();
    if (a.write_state.load() == 2 && a.pending && a.pending->digest) drop_pending();
    a.write_state.store(0);
  }
  if (a.pending) {
    // A snapshot still pending here has not been written. The queue takes it over, so just the
    // wrapper is deleted.
    if (preserve_enqueue(a.pending->snapshot)) {
      delete a.pending;
      a.pending = nullptr;
    } else {
      fprintf(stderr, "corvane: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
      drop_pending();
    }
  }
  // Must come last: stopping earlier would make the queue refuse the periodic snapshot handed over
  // above.
  preserve_stop();
}

void overlay_autocapture_shutdown(void) {
  join_writer();
  s_auto.write_state.store(0);
  // A written capture is done with; one whose write failed holds the only
  // copy of its evidence and stays pending, for overlay_capture_wait_pending
  // to queue for another try.
  if (s_auto.pending && s_auto.pending->digest) drop_pending();
}

// ---- Getters ----------------------------------------------------------------

void overlay_autocapture_get_status(uint32_t* enabled, uint32_t* requests, uint64_t* last_dispatch_delta) {
  if (enabled) *enabled = uint32_t(s_auto.enabled);
  if (requests) *requests = s_auto.requests;
  if (last_dispatch_delta) *last_dispatch_delta = s_auto.dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_auto.insns_delta; }

void overlay_autocapture_get_futility(uint32_t* factor, uint32_t* count) {
  if (factor) *factor = s_auto.futility;
  if (count) *count = s_auto.futile_count;
}

const char* overlay_autocapture_gate_name(void) { return kGateNames[s_auto.gate]; }

// Gives 0 until a first sample exists, as there is no start time to subtract.
uint64_t overlay_autocapture_ms_since_sample(void) { return s_auto.sampled ? now_ms() - s_auto.sample_ms : 0; }

void overlay_autocapture_get_gates(uint32_t* game_started, uint32_t* write_state, uint32_t* periodic_pending,
                                   uint32_t* periodic_retries, uint32_t* provider_pending, uint32_t* provider_polls) {
  if (game_started) *game_started = uint32_t(s_auto.game_started);
  if (write_state) *write_state = uint32_t(s_auto.write_state.load());
  if (periodic_pending) *periodic_pending = s_auto.pending ? 1 : 0;
  if (periodic_retries) *periodic_retries = s_auto.pending ? s_auto.pending->retries : 0;
  if (provider_pending) *provider_pending = s_auto.provider_pending ? 1 : 0;
  if (provider_polls) *provider_polls = s_auto.polls;
}
