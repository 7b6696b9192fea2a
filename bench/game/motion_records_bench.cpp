// Motion records' hot paths: a warm view (goal 100 ns: every bound draw of
// every phase resolves its record), publishing a 64-entry record (30 us) and
// republishing it unchanged (15 us), and a guest write that the page and
// line filters reject (30 ns: every write into a watched page can reach it).
#include <benchmark/benchmark.h>

#include "game/producers/motion/motion_records.h"

namespace {

constexpr uint64_t kScope1 = 0x1A2B;

MotionPose identity_pose() {
  MotionPose p{};
  p.rotation[3] = 1;
  p.scale[0] = p.scale[1] = p.scale[2] = 1;
  return p;
}

MotionRecord source() {
  MotionRecord r{};
  r.entry_count = OD_RENDER_MOTION_MAX_ENTRIES;
  r.entity_key = 0x4745415200000010ull;
  r.source_words[0] = 1, r.source_words[1] = 2, r.source_words[2] = 3;
  r.camera_pose = identity_pose();
  r.projection_distance = 256, r.unit_scale = 1;
  for (uint32_t i = 0; i < OD_RENDER_MOTION_MAX_ENTRIES; ++i) {
    MotionEntry& e = r.entries[i];
    e.part_id = i + 1;
    e.parent_index = int32_t(i) - 1;
    e.s16_translation = 1;
    e.local_pose = identity_pose();
    e.local_pose.translation[1] = i;
    e.bindable = 1;
    e.guest_rotation[0] = e.guest_rotation[4] = e.guest_rotation[8] = 4096;
  }
  return r;
}

// A clean repository and motion state, the capability and the scope.
MotionScope setup() {
  od_render_motion_reset();
  od_render_resource_repository_reset();
  ResourceCapabilityDesc d{};
  d.kind = OD_RENDER_CAPABILITY_IMPORTER;
  d.holder = 0xC0DE;
  d.authority_level = 2;
  d.lifetime_class = 3;
  d.owner_scope = kScope1;
  d.access = 3;
  d.resource_identity.bytes[0] = 1;
  d.importer_artifact.image_size = 4;
  d.importer_artifact.image_digest[0] = 1;
  MotionScope s{};
  od_render_resource_capability_register(&d, &s.capability);
  s.words[0] = 7, s.words[1] = kScope1, s.words[2] = 9, s.words[3] = 1;
  return s;
}

void teardown() {
  od_render_motion_reset();
  od_render_resource_repository_reset();
}

void BM_ViewWarm(benchmark::State& state) {
  const MotionScope s = setup();
  const MotionRecord r = source();
  od_render_motion_handle h{};
  if (!od_render_motion_publish(&s, &r, &h)) {
    state.SkipWithError("publish refused");
    return teardown();
  }
  const MotionRecord* out = nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(od_render_motion_view(&out, h));
  teardown();
}

void BM_Publish64(benchmark::State& state) {
  MotionScope s = setup();
  const MotionRecord r = source();
  od_render_motion_handle h{};
  for (auto _ : state) {
    ++s.words[3];  // a new guest frame: new content every time
    if (!od_render_motion_publish(&s, &r, &h)) {
      state.SkipWithError("publish refused");
      break;
    }
  }
  teardown();
}

void BM_RepublishUnchanged(benchmark::State& state) {
  const MotionScope s = setup();
  const MotionRecord r = source();
  od_render_motion_handle h{};
  for (auto _ : state) {
    if (!od_render_motion_publish(&s, &r, &h)) {
      state.SkipWithError("publish refused");
      break;
    }
  }
  teardown();
}

// A record watches one 64-byte line of page 0x10; the write lands in the same
// page, another line (arg 0) or in another page (arg 1).
void BM_InvalidateRejected(benchmark::State& state) {
  const MotionScope s = setup();
  const MotionRecord r = source();
  od_render_motion_handle h{};
  if (!od_render_motion_publish(&s, &r, &h) || !od_render_motion_watch(0x10040, 64, h))
  {
    state.SkipWithError("publish or watch refused");
    return teardown();
  }
  const uint32_t address = state.range(0) ? 0x80020000u : 0x80010800u;
  for (auto _ : state) od_render_motion_invalidate_range(address, 4);
  teardown();
}

BENCHMARK(BM_ViewWarm);
BENCHMARK(BM_Publish64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepublishUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvalidateRejected)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
