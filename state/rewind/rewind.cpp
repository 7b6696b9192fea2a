// Rewind (see rewind.h): settings and their resolution, the ring of
// snapshots with its strip of thumbnails, the "rewind-encode" thread with
// its one-capture hand-off, captures and loads at safe points, the browser
// with its held navigation and slide, and the statistics.
//
// The hand-off: the emulation thread places a raw capture in the slot and
// broadcasts; the encoder, which holds the mutex except while it encodes,
// runs boot_state_encode_raw on it and sets the done flag. The capture
// belongs to the encoder from the broadcast until the flag is set and to
// the emulation thread otherwise. At most one capture is in flight.
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_thread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/savestate/boot_state.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"
#include "state/savestate/resume_pc.h"
#include "state/rewind/rewind_internal.h"
#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"
#include "state/rewind/snap_ring.h"

// Keeps recent moments of a running game as encoded snapshots that the player can browse and go
// back to. psx_rewind_note_frame counts frames and raises a capture request; psx_rewind_poll,
// which has the CPU context, files a finished capture and then either performs an accepted load or
// takes the requested capture. The strip holds a thumbnail under the same tick as its image in the
// ring, and a load cuts both at one tick. psx_rewind_configure must succeed before any of this
// runs. The encoder thread touches only s_enc and the capture in its slot, so the remaining state
// needs no lock against it.
RewindStrip g_rewind_strip;

namespace {

constexpr uint32_t kThumbPixels = PSX_REWIND_THUMB_W * PSX_REWIND_THUMB_H;
// A held direction steps again after 280 ms and then about every 70 ms, roughly 14 steps a second.
constexpr uint32_t kRepeatFirstMs = 280, kRepeatNextMs = 70;
constexpr double kSlideMs = 180.0;

// The _setting fields hold what the setters asked for; the last fields hold the values in force,
// which resolve() derives once with the environment taking precedence.
struct Settings {
  int enabled_setting = -1;  // -1 never set
  int interval_setting = 0;  // 0 never set
  int depth_setting = 0;     // 0 or less: never set
  bool resolved = false;
  bool offered = false;  // configured for a game: a setting can switch it on
  int enabled = 0;
  uint32_t interval = 15, fmv_interval = 4, depth = 50;
};
Settings s_set;

// The hand-off between the emulation thread and the encoder.
struct Encoder {
  SDL_Thread* thread = nullptr;
  SDL_Mutex* mutex = nullptr;
  SDL_Condition* cond = nullptr;
  // A slot with done unset is the encoder's work; a slot with done set waits for collect(). The
  // encoder reads this pointer but does not write it.
  BootStateRawCapture* slot = nullptr;  // the capture in flight
  bool done = false, stop = false;
};
Encoder s_enc;

enum Input { kLeft, kRight, kAccept, kCancel };

struct RunState {
  bool active = false;
  RbeSnapRing* ring = nullptr;
  uint32_t bios_id = 0, entry_value = 0;
  uint32_t frame = 0;               // the tick of the next snapshot
  int64_t last_capture = -1;        // tick of the last capture; -1 none yet
  // collect() puts this value back into last_capture when the image could not be encoded or
  // stored.
  int64_t last_capture_before = -1; // before the capture in flight
  uint32_t inflight_tick = 0;
  bool capture_requested = false;
  BootStateRawCapture* kept = nullptr;  // the record reused between captures
  // The browser.
  bool open = false;
  int slide_dir = 0;             // 1 opening, -1 closing
  uint32_t anim_start_ms = 0;    // 0 not started
  double slide = 0;
  bool inputs[4] = {};
  int repeat_dir = 0;
  uint32_t next_repeat_ms = 0;
  bool load_requested = false;
  uint32_t load_tick = 0;
};
RunState s_run;
RewindStats s_stats;
// The thumbnail of the frame the capture in flight was taken at, and the
// overlay canvas (redrawn only when the strip changed).
uint32_t s_pending_thumb[kThumbPixels];
uint32_t s_canvas[PSX_REWIND_OVERLAY_W * PSX_REWIND_OVERLAY_H];

// ---- Settings ---------------------------------------------------------------------

uint32_t snap(int v, const uint32_t* table, int n) {
  uint32_t best = table[0];
  for (int i = 1; i < n; ++i) {
    const int64_t d_best = int64_t(v) - int64_t(best), d = int64_t(v) - int64_t(table[i]);
    // The strict comparison leaves a tie with the earlier entry: an interval of 10 is 2 away from
    // both 8 and 12 and becomes 8. The 64-bit differences cannot overflow for extreme settings.
    if ((d < 0 ? -d : d) < (d_best < 0 ? -d_best : d_best)) best = table[i];
  }
  return best;
}

const char* env_value(const char* name) {
  const char* v = getenv(name);
  // A variable set to an empty text counts as not set.
  return v && v[0] ? v : nullptr;
}

void resolve() {
  if (s_set.resolved) return;
  s_set.resolved = true;
  // Just the first character is looked at: a leading 0 switches rewind off and other text switches
  // it on, whatever the setting says. Without the variable, a setting that was never made leaves
  // it off.
  if (const char* v = env_value("PSX_REWIND")) s_set.enabled = v[0] != '0';
  else s_set.enabled = s_set.enabled_setting == 1;
  long interval = s_set.interval_setting ? s_set.interval_setting : 15;
  if (const char* v = env_value("PSX_REWIND_INTERVAL")) {
    interval = strtol(v, nullptr, 10);
    // Text that is no number parses as 0 and becomes 1. Negative and large values become 60, which
    // the snapping below then turns into 15.
    if (interval == 0) interval = 1;
    else if (interval > 60 || interval < 0) interval = 60;
  }
  s_set.interval = psx_rewind_snap_interval(int(interval));
  s_set.fmv_interval = 4;
  if (const char* v = env_value("PSX_REWIND_FMV_INTERVAL")) {
    long f = strtol(v, nullptr, 10);
    if (f == 0) f = 1;
    else if (f > 16 || f < 0) f = 16;
    // Unlike the normal interval, this one is not snapped to a table; a value from 1 to 16 is used
    // as given.
    s_set.fmv_interval = uint32_t(f);
  }
  long depth = s_set.depth_setting > 0 ? s_set.depth_setting : 50;
  if (const char* v = env_value("PSX_REWIND_DEPTH")) {
    depth = strtol(v, nullptr, 10);
    // These bounds come before the snapping: 2 becomes 4 and then 50, while 120 passes unchanged
    // and becomes 100.
    if (depth >= 0 && depth <= 3) depth = 4;
    else if (depth > 200 || depth < 0) depth = 200;
  }
  s_set.depth = psx_rewind_snap_depth(int(depth));
}

bool usable() {
  resolve();
  // Switching the setting off makes this false at once but keeps the ring, so its snapshots are
  // there again when the setting returns.
  return s_set.enabled == 1 && s_run.active && s_run.ring;
}

void osd(const char* text, int32_t ms) { savestate_osd(text, ms); }

// ---- The strip ----------------------------------------------------------------------

void strip_add(uint32_t tick, const uint32_t* pixels) {
  RewindStrip& s = g_rewind_strip;
  s.redraw = true;
  // A tick already in the strip gets new pixels in place, so ticks stay unique and the selection
  // does not move.
  for (uint32_t i = 0; i < s.retained; ++i) {
    if (s.ticks[i] != tick) continue;
    memcpy(s.entries[i].pixels, pixels, sizeof s.entries[i].pixels);
    return;
  }
  if (s.capacity == 0) return;
  // A full strip loses its oldest entry: with 50 kept, entries 1 to 49 move down to 0 to 48 and
  // the new one goes in at 49. Both arrays must shift together, since they share their index.
  if (s.retained == s.capacity) {
    memmove(s.entries, s.entries + 1, sizeof(RewindStripEntry) * (s.capacity - 1));
    memmove(s.ticks, s.ticks + 1, sizeof(uint32_t) * (s.capacity - 1));
    --s.retained;
  }
  s.entries[s.retained].tick = tick;
  memcpy(s.entries[s.retained].pixels, pixels, sizeof s.entries[s.retained].pixels);
  s.ticks[s.retained] = tick;
  // The new entry becomes the selected one; the index is taken before the count grows.
  s.selected = s.retained++;
}

// Keeps the entries up to tick, in order.
void strip_keep_through(uint32_t tick) {
  RewindStrip& s = g_rewind_strip;
  uint32_t n = 0;
  for (uint32_t i = 0; i < s.retained; ++i) {
    if (s.ticks[i] > tick) continue;
    // n does not run ahead of i, so an entry is overwritten only after it was examined.
    if (n != i) {
      s.entries[n] = s.entries[i];
      s.ticks[n] = s.ticks[i];
    }
    ++n;
  }
  s.retained = n;
  if (s.selected >= n) s.selected = n ? n - 1 : 0;
  s.redraw = true;
}

void strip_free() {
  RewindStrip& s = g_rewind_strip;
  free(s.entries);
  free(s.ticks);
  // The capacity returns to 0 as well, which makes strip_add drop its input until the strip is
  // allocated again.
  s = RewindStrip{};
}

void sample_thumb(uint32_t* pixels) { savestate_sample_thumb(pixels, 0); }

// ---- The encoder and the hand-off -------------------------------------------------

int encoder_main(void*) {
  SDL_LockMutex(s_enc.mutex);
  while (!s_enc.stop) {
    // The condition is tested again after each wake-up, because a broadcast may be meant for the
    // other thread. Testing done keeps a finished capture from being encoded twice.
    if (!s_enc.slot || s_enc.done) {
      SDL_WaitCondition(s_enc.cond, s_enc.mutex);
      continue;
    }
    BootStateRawCapture* capture = s_enc.slot;
    // Encoding runs without the mutex, so that collect(false) on the emulation thread can look at
    // done and return without waiting for the encoder.
    SDL_UnlockMutex(s_enc.mutex);
    boot_state_encode_raw(capture);
    SDL_LockMutex(s_enc.mutex);
    s_enc.done = true;
    SDL_BroadcastCondition(s_enc.cond);
  }
  SDL_UnlockMutex(s_enc.mutex);
  return 0;
}

// Takes the capture in flight back when it is done (waiting for it when
// wait is set) and files its image. Returns whether it had to wait.
bool collect(bool wait) {
  // Without the thread, capture() encodes and stores directly, so there is nothing to take back.
  if (!s_enc.thread) return false;
  SDL_LockMutex(s_enc.mutex);
  if (!s_enc.slot) {
    SDL_UnlockMutex(s_enc.mutex);
    return false;
  }
  bool waited = false;
  while (!s_enc.done) {
    if (!wait) {
      SDL_UnlockMutex(s_enc.mutex);
      return false;
    }
    waited = true;
    SDL_WaitCondition(s_enc.cond, s_enc.mutex);
  }
  BootStateRawCapture* capture = s_enc.slot;
  // Emptying the slot under the mutex sends the encoder back to waiting and frees the hand-off for
  // the next capture.
  s_enc.slot = nullptr;
  s_enc.done = false;
  SDL_UnlockMutex(s_enc.mutex);

  uint8_t* image = nullptr;
  size_t length = 0;
  const int encoded = boot_state_finish_raw(capture, &image, &length, &s_run.kept);
  bool stored = false;
  if (!encoded) {
    ++s_stats.encode_failed;
  } else if (rbe_snap_ring_store(s_run.ring, s_run.inflight_tick, image, length)) {
    stored = true;
    ++s_stats.stored;
    s_stats.last_stored_tick = s_run.inflight_tick;
    strip_add(s_run.inflight_tick, s_pending_thumb);
  } else {
    ++s_stats.store_failed;
    // A stored image is left to the ring; one that the ring refused is still owned here and has to
    // be freed.
    free(image);
  }
  if (!stored) {
    // The next safe point takes the capture again, so no interval is lost.
    s_run.capture_requested = true;
    s_run.last_capture = s_run.last_capture_before;
  }
  return waited;
}

void stop_encoder() {
  // An encode in progress runs to its end, as the thread looks at stop only between captures. The
  // join must come before the mutex and condition are destroyed, because the thread uses both
  // until it returns.
  if (s_enc.thread) {
    SDL_LockMutex(s_enc.mutex);
    s_enc.stop = true;
    SDL_BroadcastCondition(s_enc.cond);
    SDL_UnlockMutex(s_enc.mutex);
    SDL_WaitThread(s_enc.thread, nullptr);
  }
  if (s_enc.cond) SDL_DestroyCondition(s_enc.cond);
  if (s_enc.mutex) SDL_DestroyMutex(s_enc.mutex);
  s_enc = Encoder{};
}

// ---- Captures and loads ---------------------------------------------------------------

void capture(PsxCpuContext* ctx, uint32_t hint) {
  const StateResumeCandidates c = state_pick_resume_pc(ctx, hint, true);
  if (!ctx || !c.chosen || !psx_irq_resume_context_snapshot_safe_at(c.chosen) || !psx_is_dispatchable(c.chosen))
    return;  // the request stays for the next poll
  // The snapshot needs the chosen resume address as its pending_pc; the copy keeps the running
  // context unchanged.
  PsxCpuContext copy = *ctx;
  copy.pending_pc = c.chosen;
  const uint32_t tick = s_run.frame;
  if (s_enc.thread) {
    // The slot holds one capture, so the previous one must be filed first. That also returns the
    // reusable record in s_run.kept and frees s_pending_thumb for new pixels.
    if (collect(true)) ++s_stats.waits;
    BootStateRawCapture* raw = boot_state_capture_raw(&copy, s_run.bios_id, s_run.entry_value, s_run.kept);
    s_run.kept = nullptr;  // handed over, or freed by the failed capture
    // The request is still set here, so the next poll tries again.
    if (!raw) return;
    // The picture is taken now, not when the image is filed, because the display will have moved
    // on by the time the encoder is done.
    sample_thumb(s_pending_thumb);
    s_run.capture_requested = false;
    s_run.inflight_tick = tick;
    s_run.last_capture_before = s_run.last_capture;
    s_run.last_capture = tick;
    SDL_LockMutex(s_enc.mutex);
    ++s_stats.submitted;
    s_enc.slot = raw;
    s_enc.done = false;
    SDL_BroadcastCondition(s_enc.cond);
    SDL_UnlockMutex(s_enc.mutex);
    return;
  }
  uint8_t* image = nullptr;
  size_t length = 0;
  // This path encodes on the emulation thread. A failure returns with the request still set, so a
  // later poll repeats the capture.
  if (!boot_state_save_buffer(&copy, s_run.bios_id, s_run.entry_value, &image, &length) || !image || !length) return;
  ++s_stats.submitted;
  if (!rbe_snap_ring_store(s_run.ring, tick, image, length)) {
    ++s_stats.store_failed;
    free(image);
    return;
  }
  sample_thumb(s_pending_thumb);
  ++s_stats.stored;
  s_stats.last_stored_tick = tick;
  strip_add(tick, s_pending_thumb);
  s_run.capture_requested = false;
  s_run.last_capture = s_run.frame;
}

void close_browser() {
  s_run.open = false;
  s_run.slide_dir = -1;
  // Zero makes the next psx_rewind_present_tick start the closing slide at its own time.
  s_run.anim_start_ms = 0;
}

// Returns only when the snapshot could not be resumed.
void load(PsxCpuContext* ctx) {
  // The request is cleared before anything can fail, so a load that does not work is tried once
  // and not at each poll.
  s_run.load_requested = false;
  close_browser();
  const uint32_t tick = s_run.load_tick;
  if (!ctx || !s_run.ring) return;
  if (!psx_hle_scheduler_enabled()) {
    fputs("corvane: rewind load needs HLE scheduler\n", stderr);
    return;
  }
  uint64_t size = 0;
  const void* image = rbe_snap_ring_peek(s_run.ring, tick, &size);
  if (!image) return;
  if (!boot_state_load_buffer(static_cast<const uint8_t*>(image), size_t(size), s_run.bios_id, s_run.entry_value,
                              ctx)) {
    ++s_stats.load_failed;
    return;
  }
  const uint32_t pc = ctx->pending_pc;
  if (!state_pc_resumable(pc)) return;
  // Later snapshots belong to a course of play that is now abandoned. With ticks 15, 30 and 45,
  // loading 30 keeps 15 and 30; the frame count goes back to 30, and at an interval of 15 the next
  // capture is due at 45 again.
  rbe_snap_ring_drop_after(s_run.ring, tick);
  strip_keep_through(tick);
  ++s_stats.loads;
  s_run.frame = tick;
  s_run.last_capture = tick;
  s_stats.last_load_tick = tick;
  s_stats.last_load_pc = pc;
  s_stats.last_load_cycle = psx_get_cycle_count();
  psx_cycles_resync_after_restore(nullptr);  // the CPU's pipeline came back with the state
  interrupts_resync_after_restore();
  cdrom_accelerate_after_savestate();
  savestate_frontend_loaded();
  osd("Rewind loaded", 1200);
  // Control moves to the restored program here and does not come back, so the bookkeeping and
  // device resyncs have to be finished above.
  psx_scheduler_resume_at(pc);
}

void set_repeat(int dir, uint32_t at) {
  s_run.repeat_dir = dir;
  s_run.next_repeat_ms = at;
}

size_t consumer_perf(char* buffer, size_t capacity) { return psx_rewind_stats_json(buffer, capacity); }

}  // namespace

// ---- Settings ---------------------------------------------------------------------------

uint32_t psx_rewind_snap_interval(int interval) {
  static const uint32_t kIntervals[] = {1, 4, 8, 12, 15};
  return snap(interval, kIntervals, 5);
}

uint32_t psx_rewind_snap_depth(int depth) {
  static const uint32_t kDepths[] = {50, 100, 150, 200};
  return snap(depth, kDepths, 4);
}

void psx_rewind_set_enabled(int flag) {
  s_set.enabled_setting = flag ? 1 : 0;
  // Once resolved, PSX_REWIND still outranks the setting. Switching on allocates nothing: without
  // a ring, rewind stays unusable until psx_rewind_configure runs.
  if (s_set.resolved && !env_value("PSX_REWIND")) s_set.enabled = s_set.enabled_setting;
}

void psx_rewind_set_depth(int depth) {
  const uint32_t d = psx_rewind_snap_depth(depth);
  s_set.depth_setting = int(d);
  // An existing ring and strip keep the size they were created with; the new depth takes effect at
  // the next psx_rewind_configure.
  if (s_set.resolved) s_set.depth = d;
}

void psx_rewind_set_interval(int interval) {
  const uint32_t i = psx_rewind_snap_interval(interval);
  s_set.interval_setting = int(i);
  if (s_set.resolved) s_set.interval = i;
}

int psx_rewind_enabled(void) { return usable() ? 1 : 0; }

uint32_t psx_rewind_interval(void) {
  resolve();
  return s_set.interval;
}
uint32_t psx_rewind_fmv_interval(void) {
  resolve();
  return s_set.fmv_interval;
}
uint32_t psx_rewind_depth(void) {
  resolve();
  return s_set.depth;
}

// ---- Life cycle -----------------------------------------------------------------------------

void psx_rewind_configure(uint32_t bios_id, uint32_t entry_value) {
  // This is noted even when rewind is off, so that psx_rewind_toggle can point to the setting
  // rather than to the entry address.
  s_set.offered = true;
  resolve();
  if (s_set.enabled != 1) return;
  // A previous run is ended first, before the ids are stored, because the shutdown resets s_run.
  psx_rewind_shutdown();
  s_run.bios_id = bios_id;
  s_run.entry_value = entry_value;
  RewindStrip& strip = g_rewind_strip;
  s_run.ring = rbe_snap_ring_create(s_set.depth);
  strip.entries = static_cast<RewindStripEntry*>(calloc(s_set.depth, sizeof(RewindStripEntry)));
  strip.ticks = static_cast<uint32_t*>(calloc(s_set.depth, sizeof(uint32_t)));
  // The shutdown also copes with a partial allocation, as it frees whatever exists. The capacity
  // is set only after this test, so it does not describe arrays that were not allocated.
  if (!s_run.ring || !strip.entries || !strip.ticks) {
    psx_rewind_shutdown();
    fputs("corvane: rewind alloc failed \u2014 disabled\n", stderr);
    s_set.enabled = 0;
    return;
  }
  strip.capacity = s_set.depth;
  s_run.active = true;
  s_stats = RewindStats{};
  boot_state_set_save_consumer_perf_hook(consumer_perf);
  s_enc.mutex = SDL_CreateMutex();
  s_enc.cond = SDL_CreateCondition();
  // If the mutex, condition or thread cannot be created, rewind still works: capture() then
  // encodes on the emulation thread.
  if (s_enc.mutex && s_enc.cond) s_enc.thread = SDL_CreateThread(encoder_main, "rewind-encode", nullptr);
  if (s_enc.thread) s_run.kept = boot_state_prepare_raw();
  s_run.frame = 0;
  s_run.last_capture = -1;
  strip.retained = 0;
  strip.selected = 0;
  strip.redraw = true;
  // The last figure is the time covered at 60 frames a second: 15 frames times 50 snapshots is 750
  // frames, or 12.5 seconds.
  fprintf(stderr, "corvane: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \u2014 F8 / View / L3\n", s_set.interval,
          s_set.fmv_interval, s_set.depth, double(s_set.interval) * s_set.depth / 60.0);
}

void psx_rewind_shutdown(void) {
  if (s_enc.thread && s_enc.slot) ++s_stats.shutdown_pending;
  // The capture in flight is filed while the encoder still runs. Stopping the thread first could
  // leave it unencoded, and this wait would then not end.
  collect(true);
  if (s_run.active) {
    if (const char* path = env_value("PSX_REWIND_DIAGNOSTICS_OUT")) {
      char report[2048];
      // The report is made before the hook is removed and after the last capture was filed, so the
      // rewind counts are final when it is written.
      const size_t n = boot_state_save_perf_json(report, sizeof report);
      if (n >= 1 && n <= sizeof report - 1) {
        if (FILE* f = fopen(path, "wb")) {
          fwrite(report, 1, n, f);
          fclose(f);
        }
      }
    }
    boot_state_set_save_consumer_perf_hook(nullptr);
  }
  stop_encoder();
  boot_state_free_raw(s_run.kept);
  s_run.kept = nullptr;
  rbe_snap_ring_destroy(s_run.ring);
  strip_free();
  // The counts stay readable after the run; psx_rewind_configure and psx_rewind_reset clear them.
  const RewindStats keep = s_stats;
  s_run = RunState{};
  s_stats = keep;
}

void psx_rewind_reset(void) {
  psx_rewind_shutdown();
  // This also clears resolved, so the environment is read again at the next use.
  s_set = Settings{};
  s_stats = RewindStats{};
}

// ---- Per frame and per safe point -------------------------------------------------------

uint32_t psx_rewind_note_frame(void) {
  resolve();
  const bool movie = gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
  // During a movie the shorter interval applies: 15 and 4 give 4, but a normal interval of 1 stays
  // 1.
  const uint32_t in_force = movie && s_set.fmv_interval < s_set.interval ? s_set.fmv_interval : s_set.interval;
  // The frame count stands still while the browser is open or netplay runs, so that time does not
  // count towards the next capture.
  if (!usable() || s_run.open || psx_netplay_active()) return in_force;
  ++s_run.frame;
  // The first counted frame asks for a capture at once. After one at tick 30 with an interval of
  // 15, the next request comes at tick 45 and stays set until a capture succeeds.
  if (s_run.last_capture < 0 || int64_t(s_run.frame) - s_run.last_capture >= int64_t(in_force))
    s_run.capture_requested = true;
  return in_force;
}

void psx_rewind_poll(PsxCpuContext* ctx, uint32_t hint) {
  if (!usable()) return;
  // Only a pending load waits for the encoder. An image filed after the load would put a tick from
  // the abandoned course of play back into the ring.
  collect(s_run.load_requested);
  if (s_run.load_requested) {
    load(ctx);
    return;
  }
  if (s_run.capture_requested && !s_run.open && !psx_netplay_active()) capture(ctx, hint);
}

// ---- The browser ---------------------------------------------------------------------------

int psx_rewind_toggle(void) {
  if (!usable()) {
    // Where to switch it on; a game without its entry address has none.
    osd(s_set.offered ? "Rewind is off \u2014 turn it on in the launcher's Config > Display"
                      : "Rewind needs the game's entry address in game.toml",
        1800);
    return 0;
  }
  if (psx_netplay_active()) {
    osd("Rewind off during netplay", 1500);
    return 0;
  }
  if (s_run.open) {
    close_browser();
    return 1;
  }
  // Waiting here puts the capture in flight on the strip, so the browser opens with the newest
  // snapshot.
  collect(true);
  RewindStrip& strip = g_rewind_strip;
  s_run.open = true;
  s_run.slide_dir = 1;
  s_run.anim_start_ms = 0;
  // Buttons count as already held, so the press that opened the browser is not taken as a new one;
  // a button must be seen released before it acts.
  for (bool& held : s_run.inputs) held = true;
  s_run.repeat_dir = 0;
  if (strip.retained) strip.selected = strip.retained - 1;
  strip.redraw = true;
  osd(strip.retained ? "Rewind" : "Rewind (no snaps yet)", 1200);
  return 1;
}

int psx_rewind_cancel(void) {
  if (!s_run.open) return 0;
  close_browser();
  return 1;
}

int psx_rewind_accept(void) {
  const RewindStrip& strip = g_rewind_strip;
  if (!s_run.open || strip.retained == 0) return 0;
  // A load would make the input record running replay another session than
  // the one played: the browser shows the strip, and loads nothing.
  if (input_replay::recording()) {
    osd(SAVESTATE_LOAD_WHILE_RECORDING, 2000);
    return 0;
  }
  // Nothing is loaded yet: the next psx_rewind_poll does it, since it has the CPU context to
  // restore into.
  s_run.load_requested = true;
  s_run.load_tick = strip.ticks[strip.selected];
  close_browser();
  return 1;
}

int psx_rewind_move(int steps) {
  RewindStrip& strip = g_rewind_strip;
  if (!s_run.open) return 0;
  if (strip.retained == 0 || steps == 0) return int(strip.retained);
  int64_t to = int64_t(strip.selected) + steps;
  const bool past_newest = to > int64_t(strip.retained) - 1;
  if (to < 0) to = 0;
  if (past_newest) to = strip.retained - 1;
  strip.selected = uint32_t(to);
  strip.redraw = true;
  // A step beyond the newest entry returns one less than the count: with 5 entries and the last
  // selected, +1 stays at index 4 and returns 4. A step beyond the oldest is clamped too but
  // returns 5.
  return int(strip.retained) - (past_newest ? 1 : 0);
}

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
  if (!s_run.open) return;
  const bool now[4] = {left != 0, right != 0, accept != 0, cancel != 0};
  bool edge[4];
  for (int i = 0; i < 4; ++i) {
    edge[i] = now[i] && !s_run.inputs[i];
    s_run.inputs[i] = now[i];
  }
  // Cancel wins when both are pressed in the same call. With an empty strip the accept does
  // nothing and the browser stays open.
  if (edge[kAccept] && !edge[kCancel]) {
    psx_rewind_accept();
    return;
  }
  if (edge[kCancel]) {
    close_browser();
    return;
  }
  if (edge[kLeft] || edge[kRight]) {
    // Left wins when both directions are newly pressed. A press at 1000 ms moves at once and,
    // while held, again from 1280 and then 1350.
    const int dir = edge[kLeft] ? -1 : 1;
    psx_rewind_move(dir);
    set_repeat(dir, now_ms + kRepeatFirstMs);
    return;
  }
  const bool held = (s_run.repeat_dir < 0 && now[kLeft]) || (s_run.repeat_dir > 0 && now[kRight]);
  // The signed difference stays right when the millisecond counter wraps: now 0xFFFFFFF0 against a
  // due time of 0x10 gives -32, which is not yet due.
  if (held && int32_t(now_ms - s_run.next_repeat_ms) >= 0) {
    psx_rewind_move(s_run.repeat_dir);
    // The next step is timed from now, not from the due time, so a late call causes one step and
    // no burst to catch up.
    s_run.next_repeat_ms = now_ms + kRepeatNextMs;
  }
  if (!now[kLeft] && !now[kRight]) s_run.repeat_dir = 0;
}

void psx_rewind_present_tick(uint32_t now_ms) {
  if (s_run.slide_dir == 0) return;
  if (s_run.anim_start_ms == 0) s_run.anim_start_ms = now_ms ? now_ms : 1;
  const double t = double(now_ms - s_run.anim_start_ms) / kSlideMs;
  if (s_run.slide_dir > 0) {
    // The slide starts fast and slows down: after 90 of 180 ms t is 0.5 and the value 0.75. Beyond
    // t = 1 the curve falls again, hence the test on t below.
    s_run.slide = 1.0 - (1.0 - t) * (1.0 - t);
    if (t > 1.0 || s_run.slide >= 0.999) {
      s_run.slide = 1.0;
      s_run.slide_dir = 0;
    }
  } else {
    // Closing runs from 1 to 0, with 0.25 left after 90 ms. Past t = 1 the square would grow
    // again, so the value is held at 0.
    s_run.slide = t > 1.0 ? 0.0 : (1.0 - t) * (1.0 - t);
    if (s_run.slide <= 0.001) {
      s_run.slide = 0.0;
      s_run.slide_dir = 0;
    }
  }
}

double psx_rewind_slide(void) { return s_run.slide; }

// The open flag and the direction count too, because a slide that has just begun is still at 0 and
// needs presents to advance.
int psx_rewind_needs_present(void) { return s_run.slide > 0.01 || s_run.open || s_run.slide_dir != 0; }

int psx_rewind_is_open(void) { return s_run.open ? 1 : 0; }

int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  const bool shown = s_run.slide > 0.01;
  // Strip changes made while the browser is hidden are drawn at the first call that shows it. The
  // caller gets a pointer to the shared canvas, which a later redraw overwrites.
  if (shown && g_rewind_strip.redraw) rewind_overlay_draw(s_canvas);
  if (pixels) *pixels = shown ? s_canvas : nullptr;
  if (width) *width = shown ? PSX_REWIND_OVERLAY_W : 0;
  if (height) *height = shown ? PSX_REWIND_OVERLAY_H : 0;
  return shown ? 1 : 0;
}

// ---- Queries -----------------------------------------------------------------------------------

void psx_rewind_stats(RewindStats* out) {
  if (out) *out = s_stats;
}
uint32_t psx_rewind_retained(void) { return g_rewind_strip.retained; }
int psx_rewind_strip_tick(uint32_t index, uint32_t* tick) {
  if (index >= g_rewind_strip.retained) return 0;
  if (tick) *tick = g_rewind_strip.ticks[index];
  return 1;
}
uint32_t psx_rewind_selected(void) { return g_rewind_strip.selected; }
uint32_t psx_rewind_frame(void) { return s_run.frame; }
int psx_rewind_has_snapshot(uint32_t tick) { return rbe_snap_ring_has(s_run.ring, tick) ? 1 : 0; }
const void* psx_rewind_snapshot_image(uint32_t tick, uint64_t* size) {
  return rbe_snap_ring_peek(s_run.ring, tick, size);
}
int psx_rewind_capture_requested(void) { return s_run.capture_requested ? 1 : 0; }
int psx_rewind_capture_in_flight(void) {
  // No mutex exists before psx_rewind_configure or after a shutdown, and so no capture either.
  if (!s_enc.mutex) return 0;
  SDL_LockMutex(s_enc.mutex);
  // A capture that is encoded but not yet collected still counts as in flight.
  const int in_flight = s_enc.slot != nullptr;
  SDL_UnlockMutex(s_enc.mutex);
  return in_flight;
}

size_t psx_rewind_stats_json(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  const RewindStats& s = s_stats;
  const int n = snprintf(buffer, capacity,
                         "{\"submitted\":%llu,\"stored\":%llu,\"store_failed\":%llu,\"encode_failed\":%llu,"
                         "\"pending\":%d,\"retained\":%u,\"frame\":%u,\"last_stored_tick\":%u,\"open\":%d,"
                         "\"loads\":%llu,\"load_failed\":%llu,\"last_load_tick\":%u,\"last_load_pc\":%u,"
                         "\"last_load_cycle\":%llu,\"shutdown_pending\":%llu,\"waits\":%llu}",
                         (unsigned long long)s.submitted, (unsigned long long)s.stored,
                         (unsigned long long)s.store_failed, (unsigned long long)s.encode_failed,
                         psx_rewind_capture_in_flight(), g_rewind_strip.retained, s_run.frame, s.last_stored_tick,
                         s_run.open ? 1 : 0, (unsigned long long)s.loads, (unsigned long long)s.load_failed,
                         s.last_load_tick, s.last_load_pc, (unsigned long long)s.last_load_cycle,
                         (unsigned long long)s.shutdown_pending, (unsigned long long)s.waits);
  // snprintf returns the full length even when the text was cut, so the result is limited to what
  // the buffer holds: 400 characters into 100 bytes give 99. A formatting error gives 0.
  return n < 0 ? 0 : size_t(n) < capacity ? size_t(n) : capacity - 1;
}
