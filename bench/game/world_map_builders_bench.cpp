// The world map builders at their capacities on synthetic guest RAM: the
// world models frame with 256 models, 4,096 primitives and 16,384 anchor
// vertices (prepare, every primitive and anchor build, finalize; goal at
// most 3.3 ms; the digests the builder must take over its arrays bound it
// from below, see the digest pass; the hook's filling of the commit records
// between the builds and the finalize is its own work and not timed), and
// an actor of 63 parts in eight slots through the actor sprites producer
// (prepare and commit, the guest's writes replayed from the pending copies
// in between; goal at most 50 us). The frame and the digest pass run on
// each digest walk this host has (argument walk: 0 with the state-step
// tables, 1 the plain walk of hosts without AVX2), in one binary.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "game/native_render/submission/render_submission.h"
#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/world_actor.h"

namespace {

std::vector<uint8_t> g_ram(0x200000);
uint32_t load32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFF], 4);
  return v;
}
uint32_t load16(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, &g_ram[a & 0x1FFFFF], 2);
  return v;
}
uint32_t load8(uint32_t a) { return g_ram[a & 0x1FFFFF]; }
void w32(uint32_t a, uint32_t v) { std::memcpy(&g_ram[a & 0x1FFFFF], &v, 4); }
void w16(uint32_t a, uint16_t v) { std::memcpy(&g_ram[a & 0x1FFFFF], &v, 2); }
void identity(uint32_t a, int32_t tz) {
  for (uint32_t k = 0; k < 8; ++k) w32(a + 4 * k, 0);
  w16(a, 4096), w16(a + 8, 4096), w16(a + 16, 4096);
  w32(a + 28, uint32_t(tz));
}
bool in_ram(uint32_t a, uint64_t n) { return (a & 0x1FFFFFFF) + n <= 0x200000; }

// ---- World models ---------------------------------------------------------
constexpr uint32_t kModels = 256, kQuads = 16, kVertices = 64;
constexpr uint32_t kTable = 0x80100000, kHeader = 0x80108000, kVertexArray = 0x80108100, kGroups = 0x80108400,
                   kStream = 0x80108600, kPackets = 0x80110000, kRender = 0x80170000, kOrdering = 0x80180000;

struct ModelArrays {
  WorldModelEntry entries[kModels];
  WorldModelSubTransform subs[1024];
  WorldModelTemplate templates[kModels];
  WorldModelTransform transforms[1024];
  WorldModelRecord records[kModels];
  WorldModelPrimitive primitives[kModels * kQuads];
  WorldModelAnchorVertex anchors[kModels * kVertices];
  WorldModelPrimitiveOutput outputs[kModels * kQuads];
  WorldModelAnchor built_anchors[kModels * kVertices];
  WorldModelCommitRecord commits[kModels];
  WorldModelsResult result;
};

void model_world() {
  std::fill(g_ram.begin(), g_ram.end(), 0);
  w16(OD_WORLD_MODELS_ENTRY_COUNT, kModels);
  w32(OD_WORLD_MODELS_TABLE, kTable);
  w32(OD_WORLD_MODELS_WIDTH_X, 64), w32(OD_WORLD_MODELS_WIDTH_Z, 64);
  identity(OD_WORLD_MODELS_CAMERA_MATRIX, 0);
  w32(OD_WORLD_MODELS_RENDER_HEADER, kRender);
  w32(kRender + 112, kOrdering);
  w32(OD_WORLD_MODELS_RIGHT_CLIP, 320);
  w32(OD_WORLD_MODELS_BOTTOM_CLIP, 240u << 16);
  for (uint32_t i = 0; i < kModels; ++i) {
    const uint32_t e = kTable + 84 * i;
    w16(e + 4, 8);  // depth mode 3
    w32(e + 8, uint32_t(int32_t(i % 16) * 8 - 64));
    w32(e + 16, uint32_t(-1000 - int32_t(i)));
    identity(e + 32, 0);
    w32(e + 64, kHeader);
    w32(e + 72, kPackets + 640 * i);
    w32(e + 76, kPackets + 640 * i);
  }
  w16(kHeader + 2, kVertices), w16(kHeader + 6, 1);
  w32(kHeader + 8, kVertexArray), w32(kHeader + 12, kVertexArray), w32(kHeader + 16, kGroups);
  w32(kHeader + 20, kStream), w32(kHeader + 52, 40 * kQuads);
  const int16_t box[6] = {-40, -40, 0, 40, 40, 0};
  for (int k = 0; k < 3; ++k) w16(kHeader + 32 + 2 * k, uint16_t(box[k])), w16(kHeader + 40 + 2 * k, uint16_t(box[3 + k]));
  for (uint32_t v = 0; v < kVertices; ++v)  // an 8 x 8 grid 10 units apart
    w16(kVertexArray + 8 * v, uint16_t(int16_t(10 * (v % 8) - 40))),
        w16(kVertexArray + 8 * v + 2, uint16_t(int16_t(10 * (v / 8) - 40)));
  w32(kGroups, 9u | kQuads << 16);
  for (uint32_t q = 0; q < kQuads; ++q) {
    const uint32_t v = (q / 4) * 16 + (q % 4) * 2;  // quads over the grid
    const uint16_t corners[4] = {uint16_t(v), uint16_t(v + 1), uint16_t(v + 8), uint16_t(v + 9)};
    for (int k = 0; k < 4; ++k) w16(kGroups + 4 + 8 * q + 2 * k, corners[k]);
    w32(kStream + 12 * q, 0x2C808080);
  }
}

WorldModelsReader model_reader() {
  WorldModelsReader r{};
  r.read8 = [](void*, uint32_t a, uint8_t* o) { return *o = uint8_t(load8(a)), in_ram(a, 1); };
  r.read16 = [](void*, uint32_t a, uint16_t* o) { return *o = uint16_t(load16(a)), in_ram(a, 2); };
  r.read32 = [](void*, uint32_t a, uint32_t* o) { return *o = load32(a), in_ram(a, 4); };
  r.read_packet_template = [](void*, uint32_t, uint32_t, uint32_t packet, uint32_t, uint8_t, uint32_t* words,
                              uint32_t count, uint64_t* handle) {
    std::memset(words, 0, 4 * count);
    words[0] = (count - 1) << 24;
    words[1] = 0x2C808080;
    *handle = packet;
    return true;
  };
  r.range = [](void*, uint32_t, uint32_t a, uint32_t n) { return in_ram(a, n); };
  r.token = 5;
  r.valid = 1;
  return r;
}

WorldModelsSource model_source() {
  WorldModelsSource s{};
  s.token = 5;
  s.routine = OD_WORLD_MODELS_ROUTINE;
  s.return_address = 0x80071AC8;
  s.widened_right_clip = 320;
  s.gte.screen_offset_x = 160 << 16, s.gte.screen_offset_y = 120 << 16;
  s.gte.projection_distance = 1000;
  s.gte.zsf3 = 1365, s.gte.zsf4 = 1024;
  s.area_right = 319, s.area_bottom = 239;
  s.valid[0] = s.valid[1] = 1;
  return s;
}

// What the hook derives from its observation of the routine.
void observe(ModelArrays& m) {
  const WorldModelsResult& r = m.result;
  for (uint32_t i = 0; i < r.record_count; ++i) {
    const WorldModelRecord& rec = m.records[i];
    WorldModelCommitRecord& c = m.commits[i];
    c = WorldModelCommitRecord{};
    c.template_index = rec.template_index;
    c.visible_with_margin = rec.visible_with_margin;
    c.visible_without_margin = rec.visible_without_margin;
    if (!rec.visible_with_margin && !rec.visible_without_margin) continue;
    c.primitive_count = rec.primitive_count;
    c.type_mask = rec.type_mask;
    c.group_stream_end = rec.group_stream_end;
    for (uint32_t k = rec.first_primitive; k < rec.first_primitive + rec.primitive_count; ++k) {
      const WorldModelPrimitiveOutput& o = m.outputs[k];
      c.drawn_natively += o.drawn_natively[0];
      c.predicted += o.predicted_mask != 0;
      c.passing_culling += o.passes_culling;
      c.depth_evaluated |= o.depth_evaluated;
    }
    c.packet_end = c.depth_evaluated ? rec.packet_end & 0xFFFFFF : rec.packet_end;
  }
}

// The walk the argument names; false when this host lacks it.
bool take_walk(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  world_models_builder::digests_force_plain(plain);
  if (plain || world_models_builder::digests_tables_available()) return true;
  state.SkipWithError("the state-step tables need AVX2");
  return false;
}

void BM_WorldModelsFrameAtCapacity(benchmark::State& state) {
  if (!take_walk(state)) return;
  model_world();
  static ModelArrays m;
  const WorldModelsSource source = model_source();
  const WorldModelsReader reader = model_reader();
  const WorldModelEntryArrays entries{m.entries, kModels, m.subs, 1024, nullptr, nullptr};
  uint32_t failures = 0, emitted = 0;
  // Each step's share of the frame, for the counters.
  using Clock = std::chrono::steady_clock;
  Clock::duration steps[4] = {};
  for (auto _ : state) {
    const auto start = Clock::now();
    uint32_t code = od_world_models_native_prepare(&source, &reader, &entries, m.templates, kModels, m.transforms,
                                                   1024, m.records, kModels, m.primitives, kModels * kQuads,
                                                   m.anchors, kModels * kVertices, &m.result);
    const auto prepared = Clock::now();
    for (uint32_t k = 0; !code && k < m.result.primitive_count; ++k)
      code = od_world_models_native_build_primitive(&m.result, 5, &m.primitives[k], &m.outputs[k]);
    const auto primitives = Clock::now();
    for (uint32_t k = 0; !code && k < m.result.anchor_count; ++k)
      code = od_world_models_native_build_anchor_vertex(&m.result, 5, &m.anchors[k], &m.built_anchors[k]);
    auto spent = Clock::now() - start;
    steps[0] += prepared - start, steps[1] += primitives - prepared, steps[2] += start + spent - primitives;
    if (!code) {
      // The hook's observation is its own work, not the builder's.
      observe(m);
      WorldModelsFinalizeSummary summary;
      const auto finalize_start = Clock::now();
      code = od_world_models_native_finalize(
          &m.result, 5, m.records, m.commits, m.result.record_count, m.primitives, m.outputs, m.result.primitive_count,
          &emitted, [](void*) { return true; },
          [](void* u, const WorldModelPrimitiveOutput*, uint32_t, uint32_t) { return ++*static_cast<uint32_t*>(u), true; },
          &summary);
      const auto finalized = Clock::now() - finalize_start;
      spent += finalized;
      steps[3] += finalized;
    }
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
    failures += code != 0;
  }
  if (failures) state.SkipWithError("the frame was refused");
  if (m.result.primitive_count != kModels * kQuads || m.result.anchor_count != kModels * kVertices)
    state.SkipWithError("the frame is not at capacity");
  state.counters["primitives"] = m.result.primitive_count;
  state.counters["emitted_per_frame"] = double(emitted) / double(state.iterations());
  const char* names[4] = {"prepare_us", "primitives_us", "anchors_us", "finalize_us"};
  for (int k = 0; k < 4; ++k)
    state.counters[names[k]] = std::chrono::duration<double, std::micro>(steps[k]).count() / double(state.iterations());
  world_models_builder::digests_force_plain(false);
}
BENCHMARK(BM_WorldModelsFrameAtCapacity)->UseManualTime()->Unit(benchmark::kMicrosecond)->ArgName("walk")->Arg(0)->Arg(1);

// A frame at capacity prepared once, for the benchmarks of its later steps.
void prepare_frame(ModelArrays& m, benchmark::State& state) {
  model_world();
  const WorldModelsSource source = model_source();
  const WorldModelsReader reader = model_reader();
  const WorldModelEntryArrays entries{m.entries, kModels, m.subs, 1024, nullptr, nullptr};
  if (od_world_models_native_prepare(&source, &reader, &entries, m.templates, kModels, m.transforms, 1024, m.records,
                                     kModels, m.primitives, kModels * kQuads, m.anchors, kModels * kVertices,
                                     &m.result))
    state.SkipWithError("the frame was refused");
}

// The digests over the arrays of a prepared frame at capacity as the
// prepare takes them: the records alone, the primitives and anchor
// vertices side by side a record at a time, each run of one template's
// records taking their shared state in one step (on the walk with tables),
// and the copy kept for the later checks (the first primitive and anchor
// builds, the finalize compare the arrays with it instead of hashing them
// again).
void BM_WorldModelsDigestPass(benchmark::State& state) {
  if (!take_walk(state)) return;
  static ModelArrays m;
  prepare_frame(m, state);
  const world_models_builder::DigestInput arrays[3] = {
      {m.records, sizeof m.records}, {m.primitives, sizeof m.primitives}, {m.anchors, sizeof m.anchors}};
  // The runs as the prepare lists them: a run per template.
  static std::vector<uint32_t> primitive_first, anchor_first;
  const auto runs = [](std::vector<uint32_t>& first, const auto* records, uint32_t count) {
    first.clear();
    for (uint32_t i = 0; i < count; ++i)
      if (!i || records[i].template_index != records[i - 1].template_index) first.push_back(i);
    const uint32_t n = uint32_t(first.size());
    first.push_back(count);
    return world_models_builder::RecordRuns{first.data(), n};
  };
  const world_models_builder::RecordRuns primitive_runs = runs(primitive_first, m.primitives, kModels * kQuads);
  const world_models_builder::RecordRuns anchor_runs = runs(anchor_first, m.anchors, kModels * kVertices);
  for (auto _ : state) {
    uint64_t digest[3];
    world_models_builder::digests3_kept(arrays, digest, &primitive_runs, &anchor_runs);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof m.records + sizeof m.primitives + sizeof m.anchors));
  world_models_builder::digests_force_plain(false);
}
BENCHMARK(BM_WorldModelsDigestPass)->Unit(benchmark::kMicrosecond)->ArgName("walk")->Arg(0)->Arg(1);

// A later check of the arrays against the copy the prepare kept: every
// byte of the primitives and anchor vertices read once more, and the copy's.
void BM_WorldModelsKeptCheck(benchmark::State& state) {
  static ModelArrays m;
  prepare_frame(m, state);
  using world_models_builder::kDigestAnchors;
  using world_models_builder::kDigestPrimitives;
  for (auto _ : state) {
    bool same = world_models_builder::kept_equal(kDigestPrimitives, {m.primitives, sizeof m.primitives});
    same &= world_models_builder::kept_equal(kDigestAnchors, {m.anchors, sizeof m.anchors});
    if (!same) state.SkipWithError("the arrays differ from their copy");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof m.primitives + sizeof m.anchors));
}
BENCHMARK(BM_WorldModelsKeptCheck)->Unit(benchmark::kMicrosecond);

// ---- Actor sprites ----------------------------------------------------------
constexpr uint32_t kActor = 0x80100000, kDescriptor = 0x80100100, kParts = 0x80100200, kSlots = 0x80100800,
                   kActorRender = 0x80130000, kActorOrdering = 0x80140000, kActorPackets = 0x80160000,
                   kEntrySp = 0x801FF000;

void actor_world() {
  std::fill(g_ram.begin(), g_ram.end(), 0);
  for (uint32_t a = 0; a < 4096; ++a) {
    const double t = 2 * M_PI * a / 4096;
    w16(OD_ACTOR_SPRITES_SINE_TABLE + 4 * a, uint16_t(int16_t(std::lround(4096 * std::sin(t)))));
    w16(OD_ACTOR_SPRITES_SINE_TABLE + 4 * a + 2, uint16_t(int16_t(std::lround(4096 * std::cos(t)))));
  }
  identity(OD_ACTOR_SPRITES_CAMERA_MATRIX, 0);
  w32(OD_ACTOR_SPRITES_RENDER_HEADER, kActorRender);
  w32(kActorRender + 112, kActorOrdering);
  w32(OD_ACTOR_SPRITES_PACKET_LIMIT, kActorPackets + 0x10000);
  w32(kActor + 32, kDescriptor);
  w16(kActor + 44, 4096);
  w16(kActor + 10, 1000);
  w32(kActor + 64, 63u << 2);
  identity(kDescriptor + 12, 1000);
  w32(kDescriptor + 48, kParts);
  w32(kDescriptor + 52, kSlots);
  for (uint32_t k = 0; k < 63; ++k) {
    const uint32_t a = kParts + 24 * k;
    w32(a, uint32_t(uint16_t(-8)) | uint32_t(uint16_t(-16)) << 16);
    g_ram[(a + 4) & 0x1FFFFF] = 32, g_ram[(a + 5) & 0x1FFFFF] = 8;
    g_ram[(a + 6) & 0x1FFFFF] = 16, g_ram[(a + 7) & 0x1FFFFF] = 16;
    w16(a + 10, 0x0005), w16(a + 12, 0x0041);
    w32(a + 16, 0x2C808080);
    w32(a + 20, k & 7);
  }
  for (uint32_t s = 0; s < 8; ++s) {
    w16(kSlots + 8 * s, uint16_t(0x0101 * (s + 1)));
    w16(kSlots + 8 * s + 2, uint16_t(100 * s)), w16(kSlots + 8 * s + 4, uint16_t(50 * s));
    w16(kSlots + 8 * s + 6, uint16_t(25 * s));
  }
}

WorldActorServices actor_services() {
  WorldActorServices s{};
  s.ready = [] { return true; };
  s.next_observation_sequence = [](uint64_t* out) { return *out = 9, true; };
  s.guest_range_is_valid = [](uint32_t a, uint32_t n, uint32_t align, bool) { return a % align == 0 && in_ram(a, n); };
  s.standalone_begin = [](uint64_t, uint32_t, uint32_t) { return true; };
  s.stage_standalone_primitive_identified = [](const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return true;
  };
  s.set_fallback = [] {};
  return s;
}

// The guest's writes between the prediction and the epilogue.
void guest_writes() {
  PsxCpuContext* owner = nullptr;
  ActorSpriteBatch b;
  if (!od_render_world_actor_pending_metadata_copy(&owner, &b)) return;
  for (uint32_t i = 0; i < b.record_count; ++i) {
    uint32_t packet, tag, words[9];
    od_render_world_actor_pending_packet_copy(i, &packet, &tag, words, 9);
    w32(packet, tag);
    for (uint32_t k = 0; k < 9; ++k) w32(packet + 4 + 4 * k, words[k]);
  }
  uint32_t address, value;
  if (od_render_world_actor_pending_ot_copy(1000 >> 4, &address, &value)) w32(address, value);
  for (uint32_t k = 0; k < 16; ++k) w16(b.standing_address + 2 * k, b.standing_expected[k]);
  w32(OD_ACTOR_SPRITES_PACKET_CURSOR, b.cursor_after);
}

void BM_ActorSprites63PartsPrepareAndCommit(benchmark::State& state) {
  actor_world();
  od_render_world_actor_reset();
  const WorldActorServices svc = actor_services();
  PsxCpuContext ctx{};
  ctx.load32 = load32, ctx.load16 = load16, ctx.load8 = load8;
  ctx.gte_ctrl[24] = 160u << 16, ctx.gte_ctrl[25] = 120u << 16, ctx.gte_ctrl[26] = 1000, ctx.gte_ctrl[30] = 1024;
  ctx.gpr[16] = kActor;
  ctx.gpr[17] = kActorOrdering + 4 * (1000 >> 4);
  w32(kEntrySp - 8, 0x80071AB0);
  w32(kEntrySp - 72 + 24, OD_ACTOR_SPRITES_CALLER);
  uint32_t failures = 0;
  for (auto _ : state) {
    w32(OD_ACTOR_SPRITES_PACKET_CURSOR, kActorPackets);
    w32(kActorOrdering + 4 * (1000 >> 4), 0);
    ctx.gpr[29] = kEntrySp, ctx.gpr[31] = 0x80071AB0;
    od_render_world_actor_context_begin(&ctx, &svc);
    ctx.gpr[29] = kEntrySp - 72, ctx.gpr[31] = OD_ACTOR_SPRITES_SITE;
    bool ok = od_render_world_actor_prepare(&ctx, &svc);
    guest_writes();
    ctx.gpr[31] = OD_ACTOR_SPRITES_COMMIT_SITE;
    ok = ok && od_render_world_actor_commit(&ctx, &svc);
    ctx.gpr[29] = kEntrySp - 40;
    od_render_world_actor_context_finish(&ctx, &svc);
    failures += !ok;
  }
  if (failures) state.SkipWithError("the actor was refused");
  WorldActorSnapshot snap;
  od_render_world_actor_snapshot(&snap);
  state.counters["staged_per_commit"] = snap.commits ? double(snap.primitives_staged) / double(snap.commits) : 0;
}
BENCHMARK(BM_ActorSprites63PartsPrepareAndCommit)->Unit(benchmark::kMicrosecond);

}  // namespace
