// The presentation state shared by the timeline (presentation_state.cpp),
// the worker (presentation_worker.cpp) and the presenter (presenter.cpp):
// one static record behind the presentation lock, the batch slots, the
// retirement items and the helpers that more than one of them needs. Every
// helper here expects the lock to be held unless it says otherwise.
//
// C++ only.
#pragma once

#include <cstdint>

#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/spin_lock.h"
#include "render/native_gpu/services/gl_native_services.h"

namespace od_render::presentation {

constexpr uint32_t kSlots = OD_RENDER_PRESENTATION_SLOTS;
constexpr uint32_t kQueue = OD_RENDER_SOURCE_QUEUE_CAPACITY;
constexpr uint32_t kRetirements = OD_RENDER_RETIREMENT_CAPACITY;
constexpr uint64_t kCpuHz = 33868800;
constexpr uint64_t kNsPerSecond = 1000000000;

// Slot states.
enum : uint32_t {
  kFree = 0,
  kCompiling = 1,
  kFencePending = 2,
  kFinishing = 3,
  kReady = 4,
  kPollingFence = 5,
  kReadingClock = 6,
  kComposing = 7,
  kSwapPending = 8,
  kSwapping = 9,
  kPresented = 10,
  kPollingCompletion = 11,
  kCurrent = 12,
};

struct HandleRelease {
  uint64_t handle;
  void (*fn)(uint64_t, void*);
  void* user;
};

struct EndpointRelease {
  GlNativeCompileResult endpoint;
  void (*fn)(const GlNativeCompileResult*, void*);
  void* user;
  uint8_t armed;
};

struct FenceStatus {
  uint32_t (*fn)(uint64_t, void*);
  void* user;
};

// What a retired slot still owes the services, run outside the lock.
struct RetirementItem {
  HandleRelease handles[2];
  uint32_t handle_count;
  EndpointRelease endpoint;
  uint64_t commit;
  uint8_t retire_commit;
};

struct PresentationSlot {
  uint64_t commit;
  SourceCommitIdentity identity;
  GlNativeCompileResult endpoint;
  HandleRelease compile_fence;
  HandleRelease completion_fence;
  EndpointRelease endpoint_release;
  FenceStatus compile_status;
  FenceStatus completion_status;
  uint64_t deadline;
  uint64_t phase_count;
  uint64_t phases_presented;
  uint64_t phase_interval;
  uint32_t generation;
  uint32_t state;
  uint8_t owns_queue_entry;
  uint8_t endpoint_valid;
  uint8_t stale_noted;
  uint8_t whole_only;
};

struct QueueEntry {
  uint64_t handle_plus_one;  // the handle with its low half + 1; 0 empty
  uint64_t deadline;
};

struct State {
  SpinLock lock;
  bool initialised;
  PresentationDiagnostics d;  // the live record
  uint64_t last_queued_cycle;
  bool open, terminal;
  uint64_t owner;
  bool drain_active, worker_busy;
  // Source clock.
  bool clock_locked, clock_valid;
  uint64_t base_cycle, base_time, last_sync, clock_lag;
  uint64_t last_interval, max_interval;
  SourceCommitIdentity interval_identity;
  // Present clock.
  bool present_latched;
  uint64_t last_present_time;
  uint64_t (*present_tick)(void*);
  void* present_user;
  uint64_t compiling_ref, presented_ref, candidate_ref;
  QueueEntry queue[kQueue];
  uint32_t head, count;
  uint64_t publication_log[OD_RENDER_PRESENTATION_LOG_CAPACITY][13];
  uint64_t publication_count;
  uint64_t present_log[OD_RENDER_PRESENTATION_LOG_CAPACITY][13];
  uint64_t present_count;
  PresentationSlot slots[kSlots];
  RetirementItem retirements[kRetirements];
  uint32_t retirement_count, pending_releases;
  PresentationTraceEvent trace[OD_RENDER_TRACE_CAPACITY];
  uint64_t trace_count;
};

State& state();

// The presentation lock with the lazy initialisation; unlock and lock again
// around callbacks. Released on destruction when held.
class Guard {
 public:
  Guard();
  // Without the lazy initialisation (the worker's queries answer false
  // before it instead).
  enum NoInit { kNoInit };
  explicit Guard(NoInit);
  ~Guard() {
    if (held_) unlock();
  }
  void lock();
  void unlock();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  bool held_ = false;
};

// Releases collected under the lock and run after it is dropped.
struct ReleaseList {
  static constexpr uint32_t kItems = 6;
  RetirementItem items[kItems] = {};
  uint32_t count = 0;
  // A fresh item (the last one is shared once the list is full, which the
  // callers' at most four retirements per step never reach).
  RetirementItem& next() {
    if (count < kItems) items[count++] = RetirementItem{};
    return items[count - 1];
  }
  void run();  // without the lock; empties the list
};

// Runs one item's releases in order (without the lock).
void run_retirement(const RetirementItem& item);

uint64_t slot_ref(uint32_t index);
// The slot a reference names when it is in use with a matching generation.
PresentationSlot* usable_slot(uint64_t ref);
// The slot is of the current epoch and scene generation, and the timeline
// not terminal.
bool slot_current(const PresentationSlot& s);
// Counts the slot a stale batch once.
void note_stale(PresentationSlot& s);
// Collects what the slot owes into item and frees the slot (its generation
// advanced).
void retire_slot(PresentationSlot& s, RetirementItem& item);
// Retires the slot into the retirement queue; false when full (counted).
bool move_to_retirement(PresentationSlot& s);
// The ready slot with the smallest source sequence, or 0.
void recompute_candidate();

// The trace event of the newest commit with this identity, or null.
PresentationTraceEvent* trace_find(const SourceCommitIdentity& id);
void trace_mark(const SourceCommitIdentity& id, uint64_t flags);
void trace_presenter_result(const SourceCommitIdentity& id, uint32_t result);

PresentationStageRecord stage_from_header(const SourceCommitHeader& h);
PresentationStageRecord stage_from_endpoint(const GlNativeCompileResult& e);

bool queue_head(uint64_t* handle, uint64_t* deadline);
void queue_pop();

// Invalidation (the lifecycle close and the full reset share it).
void invalidate(uint32_t reason, bool full);

// Guest cycles to nanoseconds, exact for distances below 2^64 / 10^9 * f.
inline uint64_t cycles_to_ns(uint64_t d) { return (d / kCpuHz) * kNsPerSecond + ((d % kCpuHz) * kNsPerSecond) / kCpuHz; }

}  // namespace od_render::presentation
