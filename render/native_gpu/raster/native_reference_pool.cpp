// The reference pool and the history-surface draws (see
// native_reference_pool.h).
//
// Jobs are written only by the compile thread into slots past the published
// count; threads read only published slots. Counts change under the pool
// mutex; the pending-read marks only on the compile thread between waits.
#include "render/native_gpu/raster/native_reference_pool.h"

#include <SDL3/SDL.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "render/native_gpu/compile/native_blockers.h"
#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/raster/native_recording.h"
#include "runtime/core/util/prefetch.h"

namespace {

constexpr uint32_t kRing = 4096;
constexpr uint32_t kBatch = 32;
constexpr uint32_t kMaxThreads = 4;

constexpr uint32_t kFeedbackRanges = 64;

constexpr size_t kLine = 64;

// Jobs on whole cache lines: the compile thread writes the next slots while
// the threads read the published ones.
struct alignas(kLine) NativeReferenceJob {
  SourceCommitDraw draw;
  NativeReferenceTarget target;
  NativeHistorySample sample;  // the history target the draw samples, looked up at queueing
  int32_t row_first, row_last;  // a polygon draw's rows: its corners' within the drawing area
  uint32_t index;
  uint32_t window_width, window_height;
  uint8_t dither_x, dither_y;
  uint8_t vram;  // a draw into the VRAM target, else into a history surface
};

// Surface pixels that queued jobs write or, sampling a history target,
// read: threads draw their own bands of a job, so a job must not read rows
// that another band of the same wave may still write, nor write rows a
// queued job may still read.
struct PixelRange {
  const uint32_t *begin, *end;
};
struct PixelRanges {
  PixelRange range[kFeedbackRanges];
  uint32_t count;
  bool overflow;  // more ranges than room: every range counts as met
};

// Each thread's state on cache lines of its own: the counters a thread
// bumps at every pixel must not share a line with what another thread
// reads or writes.
struct alignas(kLine) ThreadState {
  NativeReferencePool* pool;
  NativeReferenceRenderer renderer;
  NativeReferenceCounters counters;
  NativeBlocker blocker;
  // What the thread's VRAM-target draws wrote since the last merge: the
  // spans they marked and the pixels they counted.
  uint16_t span_rows[512];
  uint16_t span_bands[2];
  uint64_t vram_pixels;
  uint32_t index, processed, failed;
  SDL_Thread* thread;
  SDL_Condition* wake;  // published jobs for this thread, or the stop
};

}  // namespace

struct NativeReferencePool {
  SDL_Mutex* mutex;
  // The compile thread waits on `done` for the threads' batches; each thread
  // waits on its own `wake`, signalled only when a published batch holds a
  // job for its band, so that no signal wakes a thread with nothing to draw.
  SDL_Condition* done;
  NativeReferenceJob* ring;
  uint16_t row_marks[512];
  uint16_t band_marks[2];
  uint16_t band_spread[2];
  // The VRAM 64-pixel groups of each row that queued VRAM-target draws may
  // write (compile thread only), emptied whenever every queued job is drawn.
  uint16_t write_rows[512];
  uint16_t write_bands[2];
  bool writes_pending;
  NativeWorkItem* item;  // the compile's work item, whose span marks the threads' are merged into
  // Compile thread: the bands of the last queued job's target.
  int32_t band_first[kMaxThreads], band_last[kMaxThreads];
  int64_t bands_base;
  uint32_t bands_height;
  bool bands_valid;
  uint32_t queued, published, threads, stop;
  uint32_t batch_threads;  // compile thread: threads a queued, unpublished job is for
  // Compile thread only, emptied whenever every queued job is drawn.
  PixelRanges writes, reads;
  ThreadState state[kMaxThreads];
  NativeReferencePoolStats stats;
};

namespace {

NativeReferencePool* s_pool = nullptr;
SDL_Mutex* s_pool_guard = nullptr;  // creation and stop
int s_cores = 0;
std::atomic<int64_t> s_fail_job{-1};
bool s_force_pool = false;
bool s_vram_inline = false;

uint16_t fold(uint32_t groups) { return uint16_t(groups | groups >> 16); }

// Publishes the queued jobs (pool mutex held) and answers the threads to
// wake for them. A thread that has drawn everything before and finds no job
// of the batch in its band has drawn the batch as it stands: its count moves
// on without waking it.
uint32_t publish(NativeReferencePool* p) {
  if (p->published == p->queued) return 0;
  const uint32_t before = p->published;
  p->published = p->queued;
  uint32_t wake = 0;
  for (uint32_t k = 0; k < p->threads; ++k) {
    ThreadState& t = p->state[k];
    if (!(p->batch_threads & 1u << k) && t.processed == before) t.processed = p->published;
    else wake |= 1u << k;
  }
  p->batch_threads = 0;
  return wake;
}

// Signals the threads publish named (after the mutex is released, so that
// they do not wake into it).
void wake_threads(NativeReferencePool* p, uint32_t wake) {
  for (uint32_t k = 0; k < p->threads; ++k)
    if (wake & 1u << k) SDL_SignalCondition(p->state[k].wake);
}

// Whether thread k of n draws anything of a job: a polygon draw whose rows
// miss its band leaves nothing in it.
bool job_for_thread(const NativeReferenceJob& job, uint32_t n, uint32_t k) {
  if (n <= 1 || job.draw.form == 1) return true;
  int32_t first, last;
  native_reference_band(n, k, job.target, &first, &last);
  return !(job.row_last < first || job.row_first > last);
}

bool meets(const PixelRanges& set, const PixelRange& r) {
  if (set.overflow) return true;
  for (uint32_t i = 0; i < set.count; ++i)
    if (r.begin < set.range[i].end && set.range[i].begin < r.end) return true;
  return false;
}

// Adds a range, merged into one it meets or touches.
void add_range(PixelRanges* set, const PixelRange& r) {
  for (uint32_t i = 0; i < set->count; ++i) {
    PixelRange& e = set->range[i];
    if (r.begin <= e.end && e.begin <= r.end) {
      e.begin = std::min(e.begin, r.begin), e.end = std::max(e.end, r.end);
      return;
    }
  }
  if (set->count == kFeedbackRanges) {
    set->overflow = true;
    return;
  }
  set->range[set->count++] = r;
}

// Once every queued job is drawn: the threads' span marks go into the work
// item's, thread by thread in order, and no VRAM write is pending.
void merge_vram_writes(NativeReferencePool* p) {
  for (uint32_t k = 0; k < p->threads; ++k) {
    ThreadState& t = p->state[k];
    if (p->item) {
      for (uint32_t y = 0; y < 512; ++y) p->item->row_marks[y] = uint16_t(p->item->row_marks[y] | t.span_rows[y]);
      for (uint32_t b = 0; b < 2; ++b) p->item->band_marks[b] = uint16_t(p->item->band_marks[b] | t.span_bands[b]);
    }
    memset(t.span_rows, 0, sizeof(t.span_rows));
    memset(t.span_bands, 0, sizeof(t.span_bands));
  }
  memset(p->write_rows, 0, sizeof(p->write_rows));
  memset(p->write_bands, 0, sizeof(p->write_bands));
  p->writes_pending = false;
}

// Publishes and waits until every thread has drawn everything; false when
// one failed.
bool wait_all(NativeReferencePool* p) {
  SDL_LockMutex(p->mutex);
  const uint32_t wake = publish(p);
  SDL_UnlockMutex(p->mutex);
  wake_threads(p, wake);
  SDL_LockMutex(p->mutex);
  for (;;) {
    bool done = true;
    for (uint32_t k = 0; k < p->threads; ++k) done = done && p->state[k].processed == p->queued;
    if (done) break;
    SDL_WaitCondition(p->done, p->mutex);
  }
  bool ok = true;
  for (uint32_t k = 0; k < p->threads; ++k) ok = ok && !p->state[k].failed;
  SDL_UnlockMutex(p->mutex);
  p->writes = PixelRanges{};
  p->reads = PixelRanges{};
  if (p->writes_pending) merge_vram_writes(p);
  return ok;
}

int pool_thread(void* arg) {
  ThreadState* t = static_cast<ThreadState*>(arg);
  NativeReferencePool* p = t->pool;
  for (;;) {
    SDL_LockMutex(p->mutex);
    while (p->published == t->processed && !p->stop) SDL_WaitCondition(t->wake, p->mutex);
    if (p->stop && p->published == t->processed) {
      SDL_UnlockMutex(p->mutex);
      return 0;
    }
    const uint32_t n = p->threads, from = t->processed, to = p->published;
    SDL_UnlockMutex(p->mutex);
    NativeReferenceRenderer& r = t->renderer;
    for (uint32_t j = from; j < to; ++j) {
      NativeReferenceJob& job = p->ring[j];
      r.window_width = job.window_width, r.window_height = job.window_height;
      r.dither_x = job.dither_x, r.dither_y = job.dither_y;
      r.band_clip = n > 1;
      r.history_mode = job.vram ? 0 : 1;
      r.history_sample = job.vram ? nullptr : &job.sample;
      // A VRAM-target draw marks its spans in the thread's own marks.
      r.span_rows = job.vram && p->item ? t->span_rows : nullptr;
      r.span_bands = job.vram && p->item ? t->span_bands : nullptr;
      native_reference_band(n, t->index, job.target, &r.band_first, &r.band_last);
      if (t->failed) continue;
      if (!job_for_thread(job, n, t->index)) continue;
      const uint64_t pixels = t->counters.pixels;
      // A VRAM-target draw goes into the compile's own target, which the
      // renderer tells apart from every other by its address.
      NativeReferenceTarget* into = job.vram ? r.vram_target : &job.target;
      bool ok = native_reference_draw(&r, into, job.draw, job.index);
      if (job.vram) t->vram_pixels += t->counters.pixels - pixels;
      if (s_fail_job.load() == int64_t(job.index)) {
        native_blocker_set(&t->blocker, NATIVE_BLOCKER_INVALID_RECORD, job.index);
        ok = false;
      }
      if (!ok) t->failed = 1;
    }
    SDL_LockMutex(p->mutex);
    t->processed = to;
    SDL_UnlockMutex(p->mutex);
    SDL_BroadcastCondition(p->done);
  }
}

void destroy(NativeReferencePool* p) {
  if (p->mutex) {
    SDL_LockMutex(p->mutex);
    p->stop = 1;
    for (ThreadState& t : p->state)
      if (t.wake) SDL_SignalCondition(t.wake);
    SDL_UnlockMutex(p->mutex);
  }
  for (ThreadState& t : p->state)
    if (t.thread) SDL_WaitThread(t.thread, nullptr);
  for (ThreadState& t : p->state)
    if (t.wake) SDL_DestroyCondition(t.wake);
  if (p->done) SDL_DestroyCondition(p->done);
  if (p->mutex) SDL_DestroyMutex(p->mutex);
  free(p->ring);
  free(p);
}

// The process's pool, created on first use; null when it cannot be.
NativeReferencePool* pool_for(const NativeReferenceRenderer* r) {
  if (!s_pool_guard) s_pool_guard = SDL_CreateMutex();
  SDL_LockMutex(s_pool_guard);
  NativeReferencePool* p = s_pool;
  if (!p) {
    // Sizes of types aligned to a line are whole lines, as aligned_alloc asks.
    p = static_cast<NativeReferencePool*>(aligned_alloc(kLine, sizeof(NativeReferencePool)));
    if (p) {
      memset(static_cast<void*>(p), 0, sizeof(NativeReferencePool));
      p->ring = static_cast<NativeReferenceJob*>(aligned_alloc(kLine, sizeof(NativeReferenceJob) * kRing));
      p->mutex = SDL_CreateMutex();
      p->done = SDL_CreateCondition();
      for (ThreadState& t : p->state) t.wake = SDL_CreateCondition();
    }
    const bool woken = p && std::all_of(std::begin(p->state), std::end(p->state),
                                        [](const ThreadState& t) { return t.wake != nullptr; });
    if (!p || !p->ring || !p->mutex || !p->done || !woken) {
      if (p) destroy(p);
      p = nullptr;
    } else {
      p->threads = native_reference_threads_for(native_logical_cores());
      native_reference_state_init(p, r);
      uint32_t started = 0;
      for (uint32_t k = 0; k < p->threads; ++k) {
        p->state[k].pool = p;
        p->state[k].index = k;
        p->state[k].thread = SDL_CreateThread(pool_thread, "native-reference", &p->state[k]);
        if (p->state[k].thread) ++started;
      }
      if (started != p->threads) {
        destroy(p);
        p = nullptr;
      } else {
        p->stats.threads = p->threads;
        s_pool = p;
      }
    }
  }
  SDL_UnlockMutex(s_pool_guard);
  return p;
}

// The VRAM a textured polygon draw reads, as 64-pixel groups: its page's
// groups over the page's 256 rows of band `band`, and its CLUT's groups of
// row `clut_row` (none without a CLUT).
struct TextureReads {
  uint32_t band;
  uint16_t page;
  uint32_t clut_row;
  uint16_t clut;
};
// False for a draw that reads no VRAM.
bool texture_reads(const SourceCommitDraw& d, TextureReads* out) {
  const RenderMaterial& m = native_draw_material(d);
  if (!m.textured || d.form == 1) return false;
  const uint32_t depth = std::min<uint32_t>(m.color_depth, 2);
  out->band = m.page_y & 1;
  out->page = fold(((1u << (1u << depth)) - 1u) << (m.page_x & 15));
  out->clut_row = m.clut_y & 511, out->clut = 0;
  if (depth == 2) return true;
  const uint32_t cx = m.clut_x & 1023;
  const uint32_t count = depth == 0 ? ((cx & 63) + 79) >> 6 : ((cx & 63) + 319) >> 6;
  out->clut = fold(((1u << count) - 1u) << (cx >> 6));
  return true;
}

// The pool for a queued draw: the one the renderer has attached (the
// process's pool, which is not stopped while a renderer holds it) without
// taking the creation lock, else the process's pool.
NativeReferencePool* attached_pool(const NativeReferenceRenderer* r) { return r->pool ? r->pool : pool_for(r); }

// Marks the VRAM a textured job reads (pending reads).
void mark_reads(NativeReferencePool* p, const SourceCommitDraw& d) {
  TextureReads t;
  if (!texture_reads(d, &t)) return;
  const uint16_t fresh = uint16_t(t.page & ~p->band_spread[t.band]);
  if (fresh) {
    for (uint32_t y = t.band * 256; y < t.band * 256 + 256; ++y) p->row_marks[y] |= fresh;
    p->band_spread[t.band] |= fresh;
  }
  p->band_marks[t.band] |= t.page;
  if (!t.clut) return;
  p->row_marks[t.clut_row] |= t.clut;
  p->band_marks[t.clut_row >> 8] |= t.clut;
}

// Whether queued VRAM-target draws may write VRAM groups of rows y0 .. y1.
bool writes_meet(const NativeReferencePool* p, uint32_t y0, uint32_t y1, uint16_t groups) {
  if (!p->writes_pending || !groups) return false;
  if (!((p->write_bands[y0 >> 8] | p->write_bands[y1 >> 8]) & groups)) return false;
  for (uint32_t y = y0; y <= y1; ++y)
    if (p->write_rows[y] & groups) return true;
  return false;
}
bool writes_meet(const NativeReferencePool* p, const TextureReads& t) {
  return writes_meet(p, t.band * 256, t.band * 256 + 255, t.page) || writes_meet(p, t.clut_row, t.clut_row, t.clut);
}

// The VRAM box a polygon draw into the VRAM target may write: its corners'
// box, drawing offset included, within the drawing area and VRAM. False
// when it is empty.
bool vram_box(const SourceCommitDraw& d, int64_t* x0, int64_t* y0, int64_t* x1, int64_t* y1) {
  const RenderMaterial& m = native_draw_material(d);
  *x0 = *y0 = INT64_MAX, *x1 = *y1 = INT64_MIN;
  for (uint32_t k = 0; k < d.primitive.triangle_count && k < 2; ++k)
    for (const RenderVertex& v : d.primitive.triangles[k].vertices) {
      const int64_t x = int64_t(m.offset_x) + (v.x >> 16), y = int64_t(m.offset_y) + (v.y >> 16);
      *x0 = std::min(*x0, x), *x1 = std::max(*x1, x + 1), *y0 = std::min(*y0, y), *y1 = std::max(*y1, y + 1);
    }
  *x0 = std::max<int64_t>({*x0, m.area_left, 0}), *x1 = std::min<int64_t>({*x1, m.area_right, 1023});
  *y0 = std::max<int64_t>({*y0, m.area_top, 0}), *y1 = std::min<int64_t>({*y1, m.area_bottom, 511});
  return *x0 <= *x1 && *y0 <= *y1;
}

uint16_t groups_of(int64_t x0, int64_t x1) {
  return uint16_t(((2u << (x1 >> 6)) - 1u) & ~((1u << (x0 >> 6)) - 1u));
}

// The rows of the target a surface draw may write: its corners' box within
// the drawing area and the target (null: none).
PixelRange rows_written(const NativeReferenceTarget& t, const SourceCommitDraw& d) {
  const RenderMaterial& m = native_draw_material(d);
  int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
  auto add = [&](const RenderVertex& v) {
    x0 = std::min<int64_t>(x0, v.x >> 16), x1 = std::max<int64_t>(x1, (int64_t(v.x) + 0xFFFF) >> 16);
    y0 = std::min<int64_t>(y0, v.y >> 16), y1 = std::max<int64_t>(y1, (int64_t(v.y) + 0xFFFF) >> 16);
  };
  if (d.form == 1)
    for (uint32_t k = 0; k < d.line_count && k < 2; ++k)
      for (const RenderVertex& v : d.line_primitive.lines[k].vertices) add(v);
  else
    for (uint32_t k = 0; k < d.primitive.triangle_count && k < 2; ++k)
      for (const RenderVertex& v : d.primitive.triangles[k].vertices) add(v);
  // Surface draws carry no drawing offset: corners are surface pixels,
  // rows counted from the target's sub-rectangle.
  const int64_t sub = (t.desc.flags & 1u) ? int64_t(t.desc.sub_y) : 0;
  x0 = std::max<int64_t>({x0, m.area_left, 0}), x1 = std::min<int64_t>({x1, m.area_right, int64_t(t.width) - 1});
  y0 = std::max<int64_t>(std::max<int64_t>(y0, m.area_top) - sub, 0);
  y1 = std::min<int64_t>(std::min<int64_t>(y1, m.area_bottom) - sub, int64_t(t.height) - 1);
  if (!t.pixels || x1 < x0 || y1 < y0) return PixelRange{nullptr, nullptr};
  return PixelRange{t.pixels + uint64_t(y0) * t.width, t.pixels + uint64_t(y1 + 1) * t.width};
}

// The rows a polygon draw can reach: its corners' rows (as the triangle
// setup takes them, drawing offset included) within the drawing area.
void polygon_rows(const SourceCommitDraw& d, int32_t* first, int32_t* last) {
  const RenderMaterial& m = native_draw_material(d);
  int64_t y0 = INT64_MAX, y1 = INT64_MIN;
  for (uint32_t k = 0; k < d.primitive.triangle_count && k < 2; ++k)
    for (const RenderVertex& v : d.primitive.triangles[k].vertices) {
      const int64_t y = int64_t(m.offset_y) + (v.y >> 16);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  y0 = std::max<int64_t>(y0, m.area_top), y1 = std::min<int64_t>(y1, m.area_bottom);
  *first = int32_t(std::clamp<int64_t>(y0, INT32_MIN, INT32_MAX));
  *last = int32_t(std::clamp<int64_t>(y1, INT32_MIN, INT32_MAX));
}

// The pool path of a CPU surface draw.
// Attaches the pool to the renderer, with room for one more job; false when
// a drain for room finds a thread failed.
bool attach(NativeReferenceRenderer* r, NativeReferencePool* p) {
  if (r->pool != p) {
    // A renderer that left jobs behind without a drain: they finish first,
    // since the threads' copies are about to change.
    wait_all(p);
    SDL_LockMutex(p->mutex);
    native_reference_state_init(p, r);
    SDL_UnlockMutex(p->mutex);
    r->pool = p;
  }
  if (p->queued == kRing) {
    if (!native_reference_pool_drain(r)) return false;
    SDL_LockMutex(p->mutex);
    native_reference_state_init(p, r);
    SDL_UnlockMutex(p->mutex);
    r->pool = p;
  }
  return true;
}

// The threads whose bands a job draws in (bit k: thread k). The bands of
// the last target's rows are kept: every target of a compile has the same.
uint32_t threads_for_job(NativeReferencePool* p, const NativeReferenceJob& job) {
  const uint32_t n = p->threads;
  if (n <= 1 || job.draw.form == 1) return (1u << n) - 1u;
  const int64_t base = (job.target.desc.flags & 1u) ? int64_t(job.target.desc.sub_y) : 0;
  if (!p->bands_valid || p->bands_base != base || p->bands_height != job.target.height) {
    for (uint32_t k = 0; k < n; ++k) native_reference_band(n, k, job.target, &p->band_first[k], &p->band_last[k]);
    p->bands_base = base, p->bands_height = job.target.height, p->bands_valid = true;
  }
  uint32_t mask = 0;
  for (uint32_t k = 0; k < n; ++k)
    if (!(job.row_last < p->band_first[k] || job.row_first > p->band_last[k])) mask |= 1u << k;
  return mask;
}

// Counts a queued job and publishes a full batch.
void enqueue(NativeReferencePool* p, const NativeReferenceJob& job) {
  ++p->stats.jobs;
  p->batch_threads |= threads_for_job(p, job);
  // Only the compile thread reads the queued count; the threads see jobs
  // once published, in batches, under the mutex.
  ++p->queued;
  if (p->queued < kRing) prefetch_lines_for_write(&p->ring[p->queued], sizeof(NativeReferenceJob));
  if (p->queued % kBatch == 0) {
    SDL_LockMutex(p->mutex);
    const uint32_t wake = publish(p);
    SDL_UnlockMutex(p->mutex);
    wake_threads(p, wake);
  }
}

bool queue_job(NativeReferenceRenderer* r, NativeReferencePool* p, NativeReferenceTarget& target,
               const SourceCommitDraw& draw, uint32_t index) {
  if (!attach(r, p)) return false;
  if (r->work_item) {
    const uint32_t gpu_only = r->gpu_only;
    r->gpu_only = 1;
    const bool ok = native_reference_draw(r, &target, draw, index);
    r->gpu_only = gpu_only;
    if (!ok) return false;
  }
  // A job that samples a history target waits for queued writes to its
  // rows; one that writes rows a queued job samples waits for that job.
  const NativeHistorySample sample =
      r->history_mode ? native_reference_history_sample(r->history, draw) : NativeHistorySample{};
  const PixelRange written = rows_written(target, draw);
  const PixelRange read{sample.pixels, sample.pixels + uint64_t(sample.height) * sample.wide};
  if ((sample.pixels && meets(p->writes, read)) || (written.begin && meets(p->reads, written))) {
    ++p->stats.feedback_waits;
    if (!wait_all(p)) return false;
  }
  if (written.begin) add_range(&p->writes, written);
  if (sample.pixels) add_range(&p->reads, read);
  mark_reads(p, draw);
  NativeReferenceJob& job = p->ring[p->queued];
  if (&job.draw != &draw) job.draw = draw;
  job.target = target;
  job.sample = sample;
  polygon_rows(draw, &job.row_first, &job.row_last);
  job.index = index;
  job.window_width = target.width, job.window_height = target.height;
  job.dither_x = r->dither_x, job.dither_y = r->dither_y;
  job.vram = 0;
  enqueue(p, job);
  return true;
}

bool fits(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The mapped triangles of a mesh draw, in a scratch array kept between
// draws (its capacity doubles from 1,024); null when it cannot grow.
NativeMeshPrimitive* mesh_scratch(uint32_t count) {
  struct Scratch {
    NativeMeshPrimitive* data = nullptr;
    uint64_t capacity = 0;
    ~Scratch() { free(data); }
  };
  thread_local Scratch s;
  if (count > s.capacity) {
    uint64_t capacity = s.capacity ? s.capacity : 1024;
    while (capacity < count) capacity *= 2;
    auto* grown = static_cast<NativeMeshPrimitive*>(realloc(s.data, capacity * sizeof(NativeMeshPrimitive)));
    if (!grown) return nullptr;
    s.data = grown, s.capacity = capacity;
  }
  return s.data;
}

// Every corner of the draw's triangles, or of its lines, with the same
// corner of `to` (a copy of the draw): f(corner, its copy).
template <typename F>
void each_corner(const SourceCommitDraw& d, SourceCommitDraw& to, F&& f) {
  if (d.form == 1) {
    for (uint32_t k = 0; k < d.line_count; ++k)
      for (uint32_t i = 0; i < 2; ++i) f(d.line_primitive.lines[k].vertices[i], to.line_primitive.lines[k].vertices[i]);
  } else {
    for (uint32_t k = 0; k < d.primitive.triangle_count; ++k)
      for (uint32_t i = 0; i < 3; ++i) f(d.primitive.triangles[k].vertices[i], to.primitive.triangles[k].vertices[i]);
  }
}

}  // namespace

uint32_t native_reference_threads_for(int cores) { return cores > 11 ? 4u : cores < 6 ? 1u : 2u; }
void native_reference_pool_set_cores(int cores) { s_cores = cores; }

int native_logical_cores(void) { return s_cores ? s_cores : SDL_GetNumLogicalCPUCores(); }
void native_reference_pool_fail_job(int64_t index) { s_fail_job = index; }
void native_reference_pool_force(int on) { s_force_pool = on != 0; }

NativeReferencePoolStats native_reference_pool_stats(void) {
  return s_pool ? s_pool->stats : NativeReferencePoolStats{};
}

void native_reference_band(uint32_t n, uint32_t k, const NativeReferenceTarget& t, int32_t* first, int32_t* last) {
  const int64_t b = (t.desc.flags & 1u) ? int64_t(t.desc.sub_y) : 0, h = t.height;
  *first = k == 0 ? INT_MIN : int32_t(b + h * k / n);
  *last = k + 1 >= n ? INT_MAX : int32_t(b + h * (k + 1) / n - 1);
}

void native_reference_state_init(NativeReferencePool* p, const NativeReferenceRenderer* r) {
  for (uint32_t k = 0; k < kMaxThreads; ++k) {
    ThreadState& t = p->state[k];
    t.renderer = *r;
    t.renderer.copy = nullptr;
    t.renderer.counters = &t.counters;
    t.renderer.blocker = &t.blocker;
    t.renderer.work_item = nullptr;
    t.renderer.pool = nullptr;
    t.renderer.dirty = nullptr;
    t.renderer.history = nullptr;  // the compile thread's: jobs carry what they sample
    t.renderer.history_sample = nullptr;
    t.renderer.gpu_only = 0;
    t.renderer.mesh = nullptr, t.renderer.mesh_count = 0;
    t.renderer.band_clip = 0;
    t.renderer.record_only = 0;
    t.renderer.span_rows = nullptr, t.renderer.span_bands = nullptr;
    t.processed = 0;
    t.failed = 0;
    t.counters = NativeReferenceCounters{};
    t.blocker = NativeBlocker{};
    memset(t.span_rows, 0, sizeof(t.span_rows));
    memset(t.span_bands, 0, sizeof(t.span_bands));
    t.vram_pixels = 0;
  }
  p->item = r->work_item;
  p->bands_valid = false;
  memset(p->write_rows, 0, sizeof(p->write_rows));
  memset(p->write_bands, 0, sizeof(p->write_bands));
  p->writes_pending = false;
  p->queued = p->published = 0;
  p->batch_threads = 0;
  p->writes = PixelRanges{};
  p->reads = PixelRanges{};
  memset(p->row_marks, 0, sizeof(p->row_marks));
  memset(p->band_marks, 0, sizeof(p->band_marks));
  memset(p->band_spread, 0, sizeof(p->band_spread));
}

bool native_reference_pool_drain(NativeReferenceRenderer* r) {
  NativeReferencePool* p = r->pool;
  if (!p) return true;
  const bool ok = wait_all(p);
  ++p->stats.drains;
  NativeReferenceCounters* into = r->counters ? r->counters : r->copy ? &r->copy->reference : nullptr;
  NativeBlocker* blocker = r->blocker ? r->blocker : r->copy ? &r->copy->blocker : nullptr;
  bool copied = false;
  for (uint32_t k = 0; k < p->threads; ++k) {
    ThreadState& t = p->state[k];
    if (t.failed && !copied && blocker && blocker->code == 0) {
      *blocker = t.blocker;
      copied = true;
    }
    if (into) {
      into->depth_tests += t.counters.depth_tests;
      into->depth_failures += t.counters.depth_failures;
      into->depth_writes += t.counters.depth_writes;
      into->depth_clears += t.counters.depth_clears;
      if (t.counters.depth_min && (!into->depth_min || t.counters.depth_min < into->depth_min))
        into->depth_min = t.counters.depth_min;
      into->depth_max = std::max(into->depth_max, t.counters.depth_max);
      into->pixels += t.vram_pixels;
    }
    t.counters = NativeReferenceCounters{};
    t.vram_pixels = 0;
  }
  r->pool = nullptr;
  return ok;
}

bool native_reference_pool_wait_rect(NativeReferencePool* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!p || x1 < x0 || y1 < y0) return true;
  x0 = std::clamp(x0, 0, 1023), x1 = std::clamp(x1, 0, 1023);
  y0 = std::clamp(y0, 0, 511), y1 = std::clamp(y1, 0, 511);
  if (x0 != 0 || y0 != 0 || x1 != 1023 || y1 != 511) {
    const uint16_t groups = uint16_t(((2u << (x1 >> 6)) - 1u) & ~((1u << (x0 >> 6)) - 1u));
    if (!((p->band_marks[y0 >> 8] | p->band_marks[y1 >> 8]) & groups)) {
      ++p->stats.waits_skipped;
      return true;
    }
    uint16_t rows = 0;
    for (int32_t y = y0; y <= y1; ++y) rows |= p->row_marks[y];
    if (!(rows & groups)) {
      ++p->stats.waits_skipped;
      return true;
    }
  }
  ++p->stats.waits;
  const bool ok = wait_all(p);
  memset(p->row_marks, 0, sizeof(p->row_marks));
  memset(p->band_marks, 0, sizeof(p->band_marks));
  memset(p->band_spread, 0, sizeof(p->band_spread));
  return ok;
}

bool native_reference_pool_wait_texture(NativeReferencePool* p, const SourceCommitDraw& draw) {
  TextureReads t;
  if (!p || !p->writes_pending || !texture_reads(draw, &t) || !writes_meet(p, t)) return true;
  ++p->stats.vram_waits;
  return wait_all(p);
}

void native_reference_pool_wait_vram_writes(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  NativeReferencePool* p = s_pool;
  if (!p || !p->writes_pending || x1 < x0 || y1 < y0) return;
  x0 = std::clamp(x0, 0, 1023), x1 = std::clamp(x1, 0, 1023);
  y0 = std::clamp(y0, 0, 511), y1 = std::clamp(y1, 0, 511);
  if (!writes_meet(p, uint32_t(y0), uint32_t(y1), groups_of(x0, x1))) return;
  ++p->stats.vram_waits;
  wait_all(p);
}

bool native_reference_draw_vram(NativeReferenceRenderer* r, const SourceCommitDraw& draw, uint32_t index) {
  NativeReferenceTarget* vt = r->vram_target;
  // Only polygon draws into the compile's VRAM target while it compiles a
  // work item, with no other bookkeeping of their pixels than the pool keeps.
  const bool pooled = vt && vt->mirror && vt->mirror == r->vram && draw.form != 1 && !r->dirty && !r->gpu_only &&
                      !r->history_mode && (r->work_item || s_force_pool) && !s_vram_inline;
  NativeReferencePool* p = pooled ? attached_pool(r) : nullptr;
  int64_t x0, y0, x1, y1;
  const bool writes = vram_box(draw, &x0, &y0, &x1, &y1);
  TextureReads t;
  const bool reads = texture_reads(draw, &t);
  const uint16_t groups = writes ? groups_of(x0, x1) : 0;
  // A draw that may read what it writes is drawn here, in order, after
  // every queued VRAM write.
  if (p && reads && writes) {
    const bool page = t.band * 256 <= y1 && y0 <= t.band * 256 + 255 && (t.page & groups);
    const bool clut = t.clut && t.clut_row >= y0 && t.clut_row <= y1 && (t.clut & groups);
    if (page || clut) p = nullptr;
  }
  if (!p) {
    if (r->pool && r->pool->writes_pending) {
      ++r->pool->stats.vram_waits;
      if (!wait_all(r->pool)) return false;
    }
    return native_reference_draw(r, vt, draw, index);
  }
  if (!attach(r, p)) return false;
  if (reads && writes_meet(p, t)) {
    ++p->stats.vram_waits;
    if (!wait_all(p)) return false;
  }
  // Checked, waited for and recorded for the GPU here, in operation order;
  // the pixels are the threads', each in its band of rows.
  r->record_only = 1;
  const bool ok = native_reference_draw(r, vt, draw, index);
  r->record_only = 0;
  if (!ok) return false;
  if (!writes) return true;
  for (int64_t y = y0; y <= y1; ++y) p->write_rows[y] |= groups;
  p->write_bands[y0 >> 8] |= groups, p->write_bands[y1 >> 8] |= groups;
  p->writes_pending = true;
  mark_reads(p, draw);
  NativeReferenceJob& job = p->ring[p->queued];
  job.draw = draw;
  job.target = *vt;
  job.sample = NativeHistorySample{};
  polygon_rows(draw, &job.row_first, &job.row_last);
  job.index = index;
  job.window_width = r->window_width, job.window_height = r->window_height;
  job.dither_x = r->dither_x, job.dither_y = r->dither_y;
  job.vram = 1;
  ++p->stats.vram_jobs;
  enqueue(p, job);
  return true;
}

void native_reference_pool_vram_inline(int on) { s_vram_inline = on != 0; }

void native_reference_pool_stop(void) {
  if (!s_pool_guard) return;
  SDL_LockMutex(s_pool_guard);
  NativeReferencePool* p = s_pool;
  s_pool = nullptr;
  SDL_UnlockMutex(s_pool_guard);
  if (p) destroy(p);
}

namespace {

// native_reference_render_surface for the draw's rows area_top ..
// area_bottom in place of its own.
bool render_surface(NativeReferenceRenderer* r, uint16_t wide, uint16_t margin, const NativeSurfaceView& sv,
                    const SourceCommitDraw& draw, uint32_t index, uint32_t native_flag, int32_t row_base,
                    int64_t area_top, int64_t area_bottom) {
  const int64_t Ww = wide, m = margin, cx = sv.x, cw = sv.width, cy = sv.y, ch = sv.height, d = row_base;
  // 1. Only full-width columns; the area clipped to the column.
  if (cw + 2 * m != Ww || cw <= 0) return true;
  const RenderMaterial& mat = native_draw_material(draw);
  const int64_t x0c = std::max<int64_t>(cx, mat.area_left);
  const bool right_clipped = mat.area_right < cx + cw - 1;
  const int64_t x1c = std::min<int64_t>(mat.area_right, cx + cw - 1);
  const int64_t y0c = std::max<int64_t>(area_top, cy), y1c = std::min<int64_t>(area_bottom, cy + ch - 1);
  if (x1c < x0c || y1c < y0c) return true;
  const uint32_t cls = native_flag ? draw.classification : 0;
  const bool lines = draw.form == 1;
  // A CPU draw while a work item is compiled goes to the pool: the draw is
  // mapped straight into the next ring slot (the only copy the job needs).
  NativeReferencePool* p = !r->gpu_only && !r->mesh && (r->work_item || s_force_pool) ? attached_pool(r) : nullptr;
  if (p && !attach(r, p)) return false;
  SourceCommitDraw local;
  SourceCommitDraw& copy = p ? p->ring[p->queued].draw : local;
  copy = draw;
  // 2. The shift of an anchored element.
  int64_t s = m * 65536;
  const uint32_t mesh_count = r->mesh ? r->mesh_count : 0;
  if (cls == 2 && !lines && (draw.primitive.triangle_count || mesh_count)) {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    auto extent = [&](const RenderVertex& v) {
      const int64_t X = (int64_t(mat.offset_x) - cx) * 65536 + v.x;
      lo = std::min(lo, X), hi = std::max(hi, X);
    };
    each_corner(draw, copy, [&](const RenderVertex& v, RenderVertex&) { extent(v); });
    for (uint32_t i = 0; i < mesh_count; ++i)
      for (const RenderVertex& v : r->mesh[i].triangle.vertices) extent(v);
    if (hi >= lo) {
      const int64_t c = lo + (hi - lo) / 2;
      int64_t anchor = c, image;
      if (c < cw * 32768) anchor = lo, image = (Ww * lo) >= 0 ? Ww * lo / cw : -((-Ww * lo + cw - 1) / cw);
      else if (c > cw * 32768) anchor = hi, image = (Ww * hi) >= 0 ? Ww * hi / cw : -((-Ww * hi + cw - 1) / cw);
      else image = Ww * c / cw;
      s = image - anchor;
    }
  }
  // 3. The surface's x range.
  auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  int64_t first, last = x1c + m - cx;
  if (cx >= mat.area_left && native_flag) {
    first = 0;
    if (!right_clipped) last = Ww - 1;
  } else {
    first = m + x0c - cx;
    if (native_flag && !right_clipped) last = Ww - 1;
  }
  if (cls == 1) {
    last = floor_div(Ww * (x1c - cx + 1), cw) - 1;
    first = floor_div((x0c - cx) * Ww, cw);
  } else if (cls == 2) {
    if (cx < mat.area_left) first = floor_div((x0c - cx) * 65536 + s, 65536);
    if (right_clipped) last = floor_div((x1c - cx + 1) * 65536 + s, 65536) - 1;
  }
  last = std::min<int64_t>(last, Ww - 1), first = std::max<int64_t>(first, 0);
  if (last < first) return true;
  // 4. The draw moved into surface coordinates.
  RenderMaterial& cm = const_cast<RenderMaterial&>(native_draw_material(copy));
  cm.area_left = uint16_t(first), cm.area_right = uint16_t(last);
  cm.area_top = uint16_t(y0c + d - cy), cm.area_bottom = uint16_t(y1c + d - cy);
  cm.offset_x = 0, cm.offset_y = 0;
  bool overflow = false;
  // The corner `v` moved, stored into `to` (which may be v itself). The
  // copy's corners are only stored, never read back: reading the fresh copy
  // would wait for the block copy's stores to reach it.
  auto move = [&](const RenderVertex& v, RenderVertex& to) {
    int64_t x = (int64_t(mat.offset_x) - cx) * 65536 + v.x;
    x = cls == 1 ? floor_div(Ww * x, cw) : x + s;
    int64_t y = (int64_t(mat.offset_y) + d - cy) * 65536 + v.y;
    if (native_flag && v.native_valid) x = v.native_x, y = v.native_y;
    overflow = overflow || !fits(x) || !fits(y);
    to.x = int32_t(x), to.y = int32_t(y);
    to.native_valid = 0;
  };
  each_corner(draw, copy, move);
  if (overflow) return false;
  // 5. A mesh draw's triangles are recorded for the GPU only, mapped alike.
  if (r->mesh) {
    if (!r->gpu_only || mesh_count == 0) return true;
    NativeMeshPrimitive* mapped = mesh_scratch(mesh_count);
    if (!mapped) return false;
    for (uint32_t i = 0; i < mesh_count; ++i) {
      mapped[i] = r->mesh[i];
      for (RenderVertex& v : mapped[i].triangle.vertices) move(v, v);
    }
    if (overflow) return false;
    const int32_t origin = r->work_target < 65 ? int32_t(d) : 0;
    return native_reference_record_draw(r, copy, origin, mapped, mesh_count);
  }
  // 6. A GPU-only renderer records the mapped draw.
  NativeReferenceTarget target{};
  target.desc.width = uint32_t(Ww), target.desc.height = uint32_t(ch);
  target.desc.flags = 1, target.desc.sub_x = 0, target.desc.sub_y = uint32_t(d);
  target.desc.sub_width = uint32_t(Ww), target.desc.sub_height = uint32_t(ch);
  target.pixels = sv.pixels, target.depth = sv.depth, target.mirror = nullptr;
  target.width = uint32_t(Ww), target.height = uint32_t(ch);
  target.valid = 1;
  const uint32_t history = r->history_mode, ww = r->window_width, wh = r->window_height;
  const uint8_t dy = r->dither_y;
  r->history_mode = 1;
  r->window_width = uint32_t(Ww), r->window_height = uint32_t(ch);
  r->dither_y = 0;
  bool ok;
  if (r->gpu_only) {
    ok = native_reference_draw(r, &target, copy, index);
  } else {
    // 7. On the CPU: through the pool while a work item is compiled.
    if (r->copy) ++r->copy->history_cpu_draws;
    if (p) {
      ok = queue_job(r, p, target, copy, index);
    } else {
      NativeReferenceCounters saved{};
      NativeReferenceCounters* counters = r->counters ? r->counters : r->copy ? &r->copy->reference : nullptr;
      if (counters) saved = *counters;
      ok = native_reference_draw(r, &target, copy, index);
      if (counters) counters->draws = saved.draws, counters->pixels = saved.pixels;
    }
  }
  r->history_mode = history, r->window_width = ww, r->window_height = wh, r->dither_y = dy;
  return ok;
}

}  // namespace

bool native_reference_render_surface(NativeReferenceRenderer* r, uint16_t wide, uint16_t margin,
                                     const NativeSurfaceView& sv, const SourceCommitDraw& draw, uint32_t index,
                                     uint32_t native_flag, int32_t row_base) {
  const RenderMaterial& m = native_draw_material(draw);
  return render_surface(r, wide, margin, sv, draw, index, native_flag, row_base, m.area_top, m.area_bottom);
}

bool native_reference_queue_history_draw(NativeReferenceRenderer* r, NativeHistory* h, const SourceCommitDraw& draw,
                                         uint32_t index, uint32_t marked) {
  const RenderMaterial& m = native_draw_material(draw);
  if (h->depth_plane && r->copy) {
    const uint32_t mode = native_draw_depth_mode(draw);
    ++r->copy->history_depth_modes[mode > 2 ? 0 : mode];
  }
  uint32_t surfaces = 0;
  bool handled[NATIVE_HISTORY_TARGETS] = {};
  const uint32_t* vram32 = r->vram_target ? r->vram_target->pixels : nullptr;
  for (uint32_t o = 0; o < h->target_count && o < NATIVE_HISTORY_TARGETS; ++o) {
    if (handled[o]) continue;
    const NativeTarget& head = h->targets[o];
    if (!native_target_full_width(h, head.w)) continue;
    // The rows the column's targets give the draw, as row intervals (a
    // target running past row 511 wraps to row 0).
    struct Rows {
      int32_t first, last;
    } rows[2 * NATIVE_HISTORY_TARGETS];
    uint32_t intervals = 0;
    bool any = false;
    int surface = -1;
    for (uint32_t t = o; t < h->target_count && t < NATIVE_HISTORY_TARGETS; ++t) {
      NativeTarget& tg = h->targets[t];
      if (tg.x != head.x || tg.w != head.w) continue;
      handled[t] = true;
      const int32_t top = std::max<int32_t>(m.area_top, tg.y), bottom = std::min<int32_t>(m.area_bottom + 1, tg.y + tg.h);
      if (!(m.area_left < tg.x + tg.w && m.area_right >= tg.x && top < bottom)) continue;
      if (tg.state != 0 && !draw.form) {
        for (uint32_t k = 0; k < draw.primitive.triangle_count && k < 2; ++k) {
          int32_t bx0 = INT32_MAX, by0 = INT32_MAX, bx1 = INT32_MIN, by1 = INT32_MIN;
          for (const RenderVertex& v : draw.primitive.triangles[k].vertices) {
            const int32_t x = m.offset_x + (v.x >> 16), y = m.offset_y + (v.y >> 16);
            bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
          }
          if (bx0 < tg.x + tg.w && bx1 >= tg.x && by0 < tg.y + tg.h && by1 >= tg.y) tg.state = 0;
        }
      }
      if (!native_texture_rows_acquire(h, t, vram32)) return false;
      surface = native_surface_find_or_add(h, tg.x, tg.w);
      if (surface < 0) continue;
      for (int32_t y = top; y < bottom;) {
        const int32_t base = y & ~511, end = std::min(bottom, base + 512);
        rows[intervals++] = {y - base, end - 1 - base};
        y = end;
      }
      any = true;
    }
    if (!any || surface < 0) continue;
    const NativeTargetSurface& su = h->surfaces[surface];
    NativeSurfaceView view{head.x, head.w, 0, 512, su.pixels, nullptr};
    if (su.pixels && h->depth_plane) view.depth = su.pixels + size_t(h->wide_width) * 512;
    if (!su.pixels) view.depth = nullptr;
    const bool native_flag = h->current_target >= 0 && uint32_t(h->current_target) < h->target_count &&
                             h->targets[h->current_target].x == head.x && h->targets[h->current_target].w == head.w;
    const uint32_t saved_target = r->work_target;
    r->work_target = uint32_t(surface) + 1;
    bool ok = true;
    // Each run of consecutive rows, from the top, is drawn on its own.
    std::sort(rows, rows + intervals, [](const Rows& a, const Rows& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < intervals && ok;) {
      const int32_t y = rows[i].first;
      int32_t end = rows[i].last;
      for (++i; i < intervals && rows[i].first <= end + 1; ++i) end = std::max(end, rows[i].last);
      ok = render_surface(r, h->wide_width, h->margin, view, draw, index, native_flag ? 1 : 0, 0, uint16_t(y),
                          uint16_t(end));
    }
    r->work_target = saved_target;
    if (!ok) return false;
    ++surfaces;
  }
  if (r->copy) {
    r->copy->history_surfaces += surfaces;
    if (marked) r->copy->history_marked_surfaces += surfaces;
  }
  return true;
}
