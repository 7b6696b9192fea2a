// The builder's entry points wrapped, the hook's callbacks trampolined and
// the timer that samples which side runs.
#include "world_models_attribution.h"

#include <csignal>
#include <cstddef>
#include <ctime>
#include <unistd.h>

#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_prepare.h"

namespace world_models_bench {
namespace {

// Checked by each wrapper on entry.
bool g_tracking = false;
timer_t g_timer;
// Indexed by Side. Volatile because the signal handler changes the slots behind the compiler's
// back; slot 0 collects samples from outside the timed window, which attribution_off() leaves out.
volatile uint64_t g_samples[3];

}  // namespace

// The mark, and the hook's own callbacks that the trampolines call (one
// frame at a time, so one copy each), under names the trampolines use.
extern "C" {
// C linkage gives the plain symbol that the assembly stores to, and volatile makes the handler
// load the current value.
volatile Side world_models_bench_side = Side::outside;
// Overwritten at each traced prepare. The assembly calls through fixed offsets into this copy, so
// it must be filled before the builder can reach a trampoline.
WorldModelsReader world_models_bench_reader;
WorldModelsEmitAnchors world_models_bench_emit_anchors;
WorldModelsEmitPrimitive world_models_bench_emit_primitive;
// The bodies are in the assembly below; these declarations let C++ take their addresses with the
// right types. The callback's bool comes back untouched, since nothing after the call writes the
// return register.
bool world_models_bench_read8(void*, uint32_t, uint8_t*);
bool world_models_bench_read16(void*, uint32_t, uint16_t*);
bool world_models_bench_read32(void*, uint32_t, uint32_t*);
bool world_models_bench_range(void*, uint32_t, uint32_t, uint32_t);
bool world_models_bench_emit_anchors_traced(void*);
bool world_models_bench_emit_primitive_traced(void*, const WorldModelPrimitiveOutput*, uint32_t, uint32_t);
}

// The assembly spells these offsets as plain numbers. If a field moves, the build stops here;
// otherwise read32's trampoline, say, would call whatever pointer lay at byte 24.
static_assert(offsetof(WorldModelsReader, read8) == 8 && offsetof(WorldModelsReader, read16) == 16 &&
                  offsetof(WorldModelsReader, read32) == 24 && offsetof(WorldModelsReader, read_packet_template) == 32 &&
                  offsetof(WorldModelsReader, range) == 40,
              "the trampolines' offsets of the reader's callbacks");
// The trampolines store with movb, which writes one byte. Their literals 1 and 2 are Side::hook
// and Side::builder, so renumbering the enum means changing the assembly as well.
static_assert(sizeof(Side) == 1, "the mark is a byte");

// Each trampoline marks the hook's side before anything else it does and
// the builder's just before it returns, so its own extra call and stack
// work count as the hook's; only its return runs on the builder's mark, as
// the callback's own return does without it. For callbacks whose arguments
// all travel in registers: they pass untouched (the stack moves by 8 only to
// keep the call aligned).
asm(R"(
  .text
  .macro world_models_bench_trampoline name, target
  .globl \name
  .type \name, @function
  .p2align 4
\name:
  movb $1, world_models_bench_side(%rip)
  sub $8, %rsp
  call *\target(%rip)
  add $8, %rsp
  movb $2, world_models_bench_side(%rip)
  ret
  .size \name, .-\name
  .endm
  world_models_bench_trampoline world_models_bench_read8, world_models_bench_reader+8
  world_models_bench_trampoline world_models_bench_read16, world_models_bench_reader+16
  world_models_bench_trampoline world_models_bench_read32, world_models_bench_reader+24
  world_models_bench_trampoline world_models_bench_range, world_models_bench_reader+40
  world_models_bench_trampoline world_models_bench_emit_anchors_traced, world_models_bench_emit_anchors
  world_models_bench_trampoline world_models_bench_emit_primitive_traced, world_models_bench_emit_primitive
  .purgem world_models_bench_trampoline
)");

namespace {

// The volatile store alone does not stop the compiler from moving ordinary memory accesses across
// it. The empty asm statements do, at no instruction of their own, so the work stays on the side
// it is marked with.
inline void mark(Side side) {
  asm volatile("" ::: "memory");
  world_models_bench_side = side;
  asm volatile("" ::: "memory");
}

// Runs on the thread being measured, between two of its instructions, so the mark read is that of
// the interrupted code. The signal is blocked during its own handler, so a plain load and store
// loses no count.
void on_sample(int) {
  const uint8_t side = uint8_t(world_models_bench_side);
  g_samples[side] = g_samples[side] + 1;
}

// The template read takes nine arguments, three of them on the stack: its
// trampoline is written out so that they reach the callback.
bool read_packet_template(void* user, uint32_t group_header, uint32_t packet_base, uint32_t packet, uint32_t source,
                          uint8_t type, uint32_t* words, uint32_t word_count, uint64_t* handle) {
  // In the assembly form the 8 bytes of padding and the pushed return address would shift the
  // stack by 16, and the callback would read its last three arguments from the wrong place. A C++
  // call passes them anew.
  mark(Side::hook);
  // The result is held in a local so that the builder's mark can be set again before returning.
  const bool ok = world_models_bench_reader.read_packet_template(user, group_header, packet_base, packet, source, type,
                                                                 words, word_count, handle);
  mark(Side::builder);
  return ok;
}

}  // namespace

// Call it on the thread that runs the frames, and pair it with attribution_off() before the next
// call, as there is a single timer handle.
void attribution_on(uint32_t period_us) {
  // Cleared while no timer is running, so no sample can land between the clearing and the start.
  for (volatile uint64_t& count : g_samples) count = 0;
  world_models_bench_side = Side::outside;
  g_tracking = true;
  struct sigaction action = {};
  action.sa_handler = on_sample;
  // Restartable system calls interrupted by a sample carry on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Installed before the timer exists, because the default action of a real-time signal ends the
  // process. It stays installed after attribution_off().
  sigaction(SIGRTMIN + 3, &action, nullptr);
  sigevent event = {};
  // Delivers the signal to the one thread named below; a signal sent to the process could
  // interrupt another thread, whose work the mark does not describe. This is specific to Linux.
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGRTMIN + 3;
  event._sigev_un._tid = gettid();  // glibc names no field for it
  // Counts elapsed time rather than CPU time, in line with the steady clock that times the frames.
  timer_create(CLOCK_MONOTONIC, &event, &g_timer);
  // 97 microseconds become 97,000 ns. The nanosecond field must stay below one second, so the
  // period must be under 1,000,000; a period of 0 leaves the timer disarmed and yields no samples.
  const long ns = long(period_us) * 1000;
  // The interval, then the first expiry: the first sample comes one full period after the start.
  const itimerspec every = {{0, ns}, {0, ns}};
  timer_settime(g_timer, 0, &every, nullptr);
}

// Needs a preceding attribution_on(), which creates the timer deleted here. The timer goes first,
// so the counts are no longer growing when they are read. With 900 hook and 2,100 builder samples,
// builder_share() gives 0.7.
Samples attribution_off() {
  timer_delete(g_timer);
  g_tracking = false;
  world_models_bench_side = Side::outside;
  Samples s;
  s.hook = g_samples[uint8_t(Side::hook)];
  s.builder = g_samples[uint8_t(Side::builder)];
  return s;
}

// Stores the mark whether tracking is on or not; without the timer nothing samples it.
void attribution_mark(Side side) { mark(side); }

}  // namespace world_models_bench

using world_models_bench::g_tracking;
using world_models_bench::mark;
using world_models_bench::Side;

extern "C" {

// With --wrap the linker sends outside calls of the plain name to the __wrap_ function and
// resolves __real_ to the builder's own definition. Both need C linkage, since the linker matches
// the bare symbol names.
uint32_t __real_od_world_models_native_prepare(const WorldModelsSource*, const WorldModelsReader*,
                                               const WorldModelEntryArrays*, WorldModelTemplate*, uint32_t,
                                               WorldModelTransform*, uint32_t, WorldModelRecord*, uint32_t,
                                               WorldModelPrimitive*, uint32_t, WorldModelAnchorVertex*, uint32_t,
                                               WorldModelsResult*);
uint32_t __real_od_world_models_native_build_primitive(WorldModelsResult*, uint64_t, const WorldModelPrimitive*,
                                                       WorldModelPrimitiveOutput*);
uint32_t __real_od_world_models_native_build_anchor_vertex(WorldModelsResult*, uint64_t,
                                                           const WorldModelAnchorVertex*, WorldModelAnchor*);
uint32_t __real_od_world_models_native_finalize(WorldModelsResult*, uint64_t, const WorldModelRecord*,
                                                WorldModelCommitRecord*, uint32_t, const WorldModelPrimitive*,
                                                WorldModelPrimitiveOutput*, uint32_t, void*, WorldModelsEmitAnchors,
                                                WorldModelsEmitPrimitive, WorldModelsFinalizeSummary*);

// The builder's side is marked from just before each call into the builder
// to just after it returns; the hook's side on either side of it.
uint32_t __wrap_od_world_models_native_prepare(const WorldModelsSource* source, const WorldModelsReader* reader,
                                               const WorldModelEntryArrays* entries, WorldModelTemplate* templates,
                                               uint32_t template_capacity, WorldModelTransform* transforms,
                                               uint32_t transform_capacity, WorldModelRecord* records,
                                               uint32_t record_capacity, WorldModelPrimitive* primitives,
                                               uint32_t primitive_capacity, WorldModelAnchorVertex* anchors,
                                               uint32_t anchor_capacity, WorldModelsResult* result) {
  // The reader is dereferenced below, so a null one goes straight to the builder, which answers it
  // as it would without the wrapper.
  if (!g_tracking || !reader)
    return __real_od_world_models_native_prepare(source, reader, entries, templates, template_capacity, transforms,
                                                 transform_capacity, records, record_capacity, primitives,
                                                 primitive_capacity, anchors, anchor_capacity, result);
  using namespace world_models_bench;
  world_models_bench_reader = *reader;
  // Only the function pointers are swapped in this copy; the rest, and the caller's own reader,
  // stay as they were. A read32 by the builder then runs the trampoline, which marks the hook,
  // calls the saved pointer and marks the builder again.
  WorldModelsReader traced = *reader;
  // A callback the hook left out stays out: the builder refuses it alike.
  if (traced.read8) traced.read8 = world_models_bench_read8;
  if (traced.read16) traced.read16 = world_models_bench_read16;
  if (traced.read32) traced.read32 = world_models_bench_read32;
  // Goes to the C++ function above, not to an assembly trampoline, because of its stack arguments.
  if (traced.read_packet_template) traced.read_packet_template = read_packet_template;
  if (traced.range) traced.range = world_models_bench_range;
  // Set last, so that copying the reader and swapping its pointers count as the hook's work.
  mark(Side::builder);
  const uint32_t code = __real_od_world_models_native_prepare(source, &traced, entries, templates, template_capacity,
                                                              transforms, transform_capacity, records,
                                                              record_capacity, primitives, primitive_capacity,
                                                              anchors, anchor_capacity, result);
  // The earlier mark is not saved: the wrappers take it that they are called from the hook's side.
  // A traced call made outside the timed window would leave the hook marked, and later samples
  // would count as its work.
  mark(Side::hook);
  return code;
}

uint32_t __wrap_od_world_models_native_build_primitive(WorldModelsResult* result, uint64_t token,
                                                       const WorldModelPrimitive* primitive,
                                                       WorldModelPrimitiveOutput* output) {
  // This entry point takes no callbacks, so the two marks around the call are enough and no
  // trampoline is involved.
  if (!g_tracking) return __real_od_world_models_native_build_primitive(result, token, primitive, output);
  mark(Side::builder);
  const uint32_t code = __real_od_world_models_native_build_primitive(result, token, primitive, output);
  mark(Side::hook);
  return code;
}

uint32_t __wrap_od_world_models_native_build_anchor_vertex(WorldModelsResult* result, uint64_t token,
                                                           const WorldModelAnchorVertex* vertex,
                                                           WorldModelAnchor* anchor) {
  if (!g_tracking) return __real_od_world_models_native_build_anchor_vertex(result, token, vertex, anchor);
  mark(Side::builder);
  const uint32_t code = __real_od_world_models_native_build_anchor_vertex(result, token, vertex, anchor);
  // Set before returning, so whatever the hook does between two of these calls is sampled as its
  // own.
  mark(Side::hook);
  return code;
}

uint32_t __wrap_od_world_models_native_finalize(WorldModelsResult* result, uint64_t token,
                                                const WorldModelRecord* records, WorldModelCommitRecord* commits,
                                                uint32_t record_count, const WorldModelPrimitive* primitives,
                                                WorldModelPrimitiveOutput* outputs, uint32_t primitive_count,
                                                void* user, WorldModelsEmitAnchors emit_anchors,
                                                WorldModelsEmitPrimitive emit_primitive,
                                                WorldModelsFinalizeSummary* summary) {
  if (!g_tracking)
    return __real_od_world_models_native_finalize(result, token, records, commits, record_count, primitives, outputs,
                                                  primitive_count, user, emit_anchors, emit_primitive, summary);
  using namespace world_models_bench;
  // Finalize gets its callbacks as arguments, not in a struct, so the two pointers are kept here
  // for the trampolines. Each traced call replaces them, which is why two finalize calls must not
  // overlap.
  world_models_bench_emit_anchors = emit_anchors;
  world_models_bench_emit_primitive = emit_primitive;
  mark(Side::builder);
  // A null callback is passed on as null, so the builder sees the same choice as without tracking
  // and no trampoline calls through an empty pointer. The user pointer goes through unchanged, and
  // the trampolines hand it on to the hook's callbacks.
  const uint32_t code = __real_od_world_models_native_finalize(
      result, token, records, commits, record_count, primitives, outputs, primitive_count, user,
      emit_anchors ? world_models_bench_emit_anchors_traced : nullptr,
      emit_primitive ? world_models_bench_emit_primitive_traced : nullptr, summary);
  mark(Side::hook);
  return code;
}

}  // extern "C"
