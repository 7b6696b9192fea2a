// Part of bench_world_map: the clouds' prepare and commit over the world
// fixture at capacity: 80 clouds, the first 74 near and below the screen
// (3,552 anchors), the last six near and in view (288 records), goal 1 ms
// for the two together. The guest's output is written once; each frame
// starts from the cleared ordering table and gets the guest's links back
// before the commit, neither timed. Staging is a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "game/world_map/clouds/clouds_internal.h"
#include "game/world_map/world_clouds.h"
#include "world_fixture.h"

namespace {

using world_fixture::read32;
using world_fixture::write32;

// Counts the calls of both staging callbacks over all iterations of a run. It is a global, like
// the flags below, because the service lambdas capture nothing.
uint64_t g_staged = 0;
bool g_fallback = false, g_held = false;

WorldActorServices services() {
  WorldActorServices s{};
  s.ready = [] { return true; };
  // Gives 5 on every call, the same number arrange passes to od_world_clouds_source and to the
  // reader, so the guest output and the timed calls share one sequence.
  s.next_observation_sequence = [](uint64_t* out) { return *out = 5, true; };
  s.guest_range_is_valid = [](uint32_t, uint32_t, uint32_t, bool) { return true; };
  s.horizontal_margin = [] { return int32_t{0}; };
  s.standalone_begin = [](uint64_t, uint32_t, uint32_t) { return true; };
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return ++g_staged, true;
  };
  s.stage_temporal_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t,
                                             const TemporalSubmissionItem*) { return ++g_staged, true; };
  s.standalone_abort = [] {};
  s.in_producer = [] { return g_held; };
  // Refuses while the producer is held. Otherwise the assignment inside the condition takes it and
  // yields true, so a second acquire fails until release_producer has run.
  s.try_acquire_producer = [] { return !g_held && (g_held = true); };
  s.release_producer = [] { g_held = false; };
  s.set_fallback = [] { g_fallback = true; };
  s.fallback = [] { return g_fallback; };
  return s;
}

struct Frame {
  world_fixture::CloudScene scene;
  // Two snapshots of the 1,024 table words: cleared is taken before the guest's links go in, drawn
  // after. The timed loop swaps between them.
  uint32_t cleared[1024], drawn[1024];
  uint32_t records = 0, anchors = 0;

  // Writes the scene and what the guest's routine leaves for it.
  bool arrange() {
    world_fixture::reset_memory();
    for (uint32_t i = 0; i < 74; ++i) scene.place(i, 0, 420, 800);
    for (uint32_t i = 74; i < 80; ++i) scene.place(i, 0, 0, 700);
    scene.write();
    for (uint32_t i = 0; i < 1024; ++i) cleared[i] = read32(scene.ot_base + 4 * i);
    static CloudsCapture capture;
    static CloudRecord built[OD_WORLD_CLOUDS_RECORDS], spare[OD_WORLD_CLOUDS_ANCHORS];
    CloudsBuildSummary summary;
    GpuDrawState draw{};
    draw.draw_right = 319;
    draw.draw_bottom = 239;
    const CloudsSource source = od_world_clouds_source(&scene.ctx, 5, &draw, 0);
    struct Loads {
      // Builds a halfword from its aligned word: a & 2 is 0 or 2, so the shift is 0 or 16. An
      // address ending in 6 reads the word ending in 4 and takes its upper half.
      static bool r16(void*, uint32_t a, uint16_t* out) { return *out = uint16_t(read32(a & ~3u) >> (8 * (a & 2))), true; }
      static bool r32(void*, uint32_t a, uint32_t* out) { return *out = read32(a), true; }
    };
    const WorldSourceReader reader{nullptr, Loads::r16, Loads::r32, 5, 1};
    if (od_world_clouds_source_capture(&source, &reader, &capture) != 0 ||
        od_world_clouds_build_with_temporal(&capture, built, OD_WORLD_CLOUDS_RECORDS, &records, &summary, spare,
                                            OD_WORLD_CLOUDS_ANCHORS, &anchors) != 0)
      return false;
    // Plays the guest's linking: each packet goes to the head of its table entry's list, so among
    // records with one ordering index the last one built comes first.
    for (uint32_t i = 0; i < records; ++i) {
      const CloudRecord& r = built[i];
      const uint32_t a = scene.packet(i), entry = scene.ot_base + 4 * r.ordering_index;
      // The top byte, 9, is the number of words after the tag; the low 24 bits take over the
      // entry's old link. This must be read before the entry is overwritten below, or the packet
      // would link to itself.
      write32(a, 0x09000000u | (read32(entry) & 0xFFFFFFu));
      for (uint32_t k = 0; k < 4; ++k) {
        // The cast to 16 bits keeps a negative x out of the y half: x = -1 gives 0xFFFF in the low
        // half only. With k from 0 to 3 the pairs fill offsets 8 to 39, the end of a 40-byte
        // packet.
        write32(a + 8 + 8 * k, uint32_t(uint16_t(r.positions[k].screen_y)) << 16 | uint16_t(r.positions[k].screen_x));
        // Only the low half gets the texture coordinates; the upper half keeps what the scene
        // wrote there.
        write32(a + 12 + 8 * k, (read32(a + 12 + 8 * k) & 0xFFFF0000u) | r.uvs[k]);
      }
      write32(entry, a & 0xFFFFFFu);
    }
    for (uint32_t i = 0; i < 1024; ++i) drawn[i] = read32(scene.ot_base + 4 * i);
    write32(0x1F8002F0u, records);
    write32(0x1F8002F4u, od_world_clouds_predicted_quads(&summary));
    // This slot lies at offset 76 from the lowered stack pointer, sp - 80, that the loop gives the
    // commit.
    write32(scene.sp - 80 + 76, 0x80071B68u);
    return true;
  }
  void table(const uint32_t* words) {
    for (uint32_t i = 0; i < 1024; ++i) write32(scene.ot_base + 4 * i, words[i]);
  }
};

void BM_CloudsPrepareCommit(benchmark::State& state) {
  static Frame f;
  if (!f.arrange()) {
    state.SkipWithError("the fixture's build failed");
    return;
  }
  const WorldActorServices s = services();
  // The library may call this function several times with growing iteration counts, so the count
  // starts again here and the average covers one run only.
  g_staged = 0;
  PsxCpuContext& ctx = f.scene.ctx;
  for (auto _ : state) {
    f.table(f.cleared);
    // The commit's setup below lowers this register by 80, so it is put back before each prepare.
    ctx.gpr[29] = f.scene.sp;
    g_fallback = false;
    const auto start = std::chrono::steady_clock::now();
    od_render_world_clouds_prepare(&ctx, &s);
    const auto prepared = std::chrono::steady_clock::now();
    f.table(f.drawn);
    ctx.gpr[29] = f.scene.sp - 80;
    // Points just past the last packet written: with 288 records they are packets 0 to 287, and
    // this is the address of packet 288.
    ctx.gpr[11] = f.scene.packet(f.records);
    const auto resumed = std::chrono::steady_clock::now();
    od_render_world_clouds_commit(&ctx, &s);
    const auto end = std::chrono::steady_clock::now();
    // The flag was cleared before the prepare, so a fallback set by either call ends the run here,
    // before a time is recorded.
    if (g_fallback) {
      state.SkipWithError("the commit refused");
      break;
    }
    // Adds the two measured spans and leaves out the one from prepared to resumed, where the table
    // and registers are changed.
    state.SetIterationTime(std::chrono::duration<double>((prepared - start) + (end - resumed)).count());
  }
  state.counters["records"] = f.records;
  state.counters["anchors"] = f.anchors;
  state.counters["staged"] = benchmark::Counter(double(g_staged), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CloudsPrepareCommit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
