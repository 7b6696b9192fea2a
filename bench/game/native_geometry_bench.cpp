// The native render core's per-quad road and the render IR's finalize:
// - one quad through od_host_3d_rot_trans_pers4 (native view on), four
//   od_render_quad_set_projected_position, od_render_quad_build_primitive
//   and an IR append (goal: at most 250 ns, so 4096 quads cost about 1 ms);
// - od_render_ir_finalize of 4096 insertion items appended in ascending
//   order key, the worst case of the descending stable order, and of 4096
//   caller-linked native items with distinct bindings (goal: at most 1 ms);
// - a terrain quadrant's 81 vertices projected one by one and as one batch,
//   for what the batch saves.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/host_3d_batch_seam.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/geometry/render_ir.h"

namespace {

// Times projection, quad building, IR append and IR finalize, first as separate stages and then
// chained in BM_QuadToIr. The fixtures scene_input(), material() and record() give fixed inputs,
// so passes differ in little more than a vertex offset or an item index. Benchmarks that append
// share the RenderIr from owner() and call restart() before filling it. The native view and the
// batch lane width are settings that outlive a benchmark, so they are set before the timed loop
// and put back after it.
constexpr uint64_t kScene0 = 0x51, kScene1 = 0x52, kSerial = 7;
constexpr uint32_t kItems = 4096;

RenderIr* owner() {
  RenderIr* ir = nullptr;
  od_render_ir_process_owner(&ir);
  return ir;
}

// Finalize is later called with these same three constants, so begin and finalize must keep naming
// the same scene and serial.
void restart(RenderIr* ir) {
  od_render_ir_reset(ir);
  od_render_ir_begin(ir, kScene0, kScene1, kSerial);
}

RenderMaterial material() {
  RenderMaterial m{};
  m.texture_page = 0x95;
  m.page_x = 5;
  m.page_y = 1;
  m.clut_x = 256;
  m.clut_y = 480;
  m.area_right = 319;
  m.area_bottom = 239;
  m.color_depth = 1;
  m.shading = 1;
  m.textured = 1;
  return m;
}

// The quad gets a material but no corners, so its positions stay zero; that is enough for append
// and finalize, which need a built primitive rather than a visible one. The slot is the one field
// that depends on i.
RenderIrNativeRecord record(uint32_t i) {
  RenderIrNativeRecord r{};
  r.header.bound = 1;
  r.header.bound_scene[0] = kScene0;
  r.header.bound_scene[1] = kScene1;
  r.header.bind_word = 0x77;
  r.header.bind_slot = i;
  RenderQuad q{};
  q.material = material();
  od_render_quad_build_primitive(&q, &r.primitive);
  return r;
}

Host3dQuadInput scene_input() {
  Host3dQuadInput in{};
  Host3dState& s = in.state;
  // Rotation entries are fixed point with 4096 as 1.0: 3900 and 1200 are about 0.952 and 0.293,
  // close to a 17 degree turn about the y axis.
  s.rotation[0][0] = 3900, s.rotation[0][2] = -1200, s.rotation[1][1] = 4096;
  s.rotation[2][0] = 1200, s.rotation[2][2] = 3900;
  // Keeps the geometry in front of the eye. The widest case is the terrain quadrant, where x and z
  // reach 512: (1200 * 512 + 3900 * 512) / 4096 is 637.5, so depths stay between 1162.5 and
  // 2437.5.
  s.translation[2] = 1800;
  // The offsets carry 16 fraction bits. With native view off, corner (64, -64, 0) turns to x 60.9
  // at depth 1818.75, so it lands near 160 + 300 * 60.9 / 1818.75, about 170.
  s.screen_offset_x = 160 << 16, s.screen_offset_y = 120 << 16;
  s.projection_distance = 300;
  s.depth_cue_slope = -100, s.depth_cue_base = 0x1400000;
  return in;
}

// Strip order, not a walk around the edge: triangles 0-1-2 and 1-2-3 share the diagonal between
// corners 1 and 2.
constexpr int16_t kCorners[4][3] = {{-64, -64, 0}, {64, -64, 0}, {-64, 64, 0}, {64, 64, 0}};

// The stages alone, for where the time of a quad goes.
void BM_RotTransPers4(benchmark::State& state) {
  od_host_3d_configure_native_view_aspect(int(state.range(0)), 48 << 16, 16, 9);
  Host3dQuadInput in = scene_input();
  uint32_t n = 0;
  for (auto _ : state) {
    // Refilling the corners is part of the timed work. x slides through 16 offsets so that the
    // input changes between passes: at n = 17 the first corner's x is -64 + 1 = -63.
    for (int i = 0; i < 4; ++i)
      in.vertices[i] = Host3dVertex{int16_t(kCorners[i][0] + (n & 15)), kCorners[i][1], kCorners[i][2], 0};
    Host3dQuadResult r;
    od_host_3d_rot_trans_pers4(&in, &r);
    benchmark::DoNotOptimize(r);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
  od_host_3d_configure_native_view(0, 0);
}

// A terrain quadrant's 81 vertices projected one by one and as one batch
// (range 0: native view off or on; range 1: the batch's lanes, 1 or 8).
std::vector<Host3dVertex> quadrant_vertices() {
  std::vector<Host3dVertex> v;
  // Row by row, x rises from -512 to 512 while z falls from 512 to -512, with uneven heights from
  // 0 to 48. Row 3, column 4 is element 31: x 0, y 12 % 7 * 8 = 40, z 128.
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) v.push_back(Host3dVertex{int16_t(-512 + 128 * c), int16_t((r * c) % 7 * 8), int16_t(512 - 128 * r), 0});
  return v;
}

void BM_Project81OneByOne(benchmark::State& state) {
  od_host_3d_configure_native_view_aspect(int(state.range(0)), 48 << 16, 16, 9);
  const Host3dQuadInput in = scene_input();
  const std::vector<Host3dVertex> v = quadrant_vertices();
  ProjectedPosition out[81];
  uint32_t flags[81], cue[81];
  uint16_t ir0[81];
  for (auto _ : state) {
    for (uint32_t i = 0; i < 81; ++i) od_host_3d_rtps_parts(&in.state, &v[i], &out[i], &flags[i], &cue[i], &ir0[i]);
    benchmark::DoNotOptimize(out);
  }
  // Counts vertices, not passes, so the rate compares directly with the batch benchmark, which
  // uses the same input and output arrays.
  state.SetItemsProcessed(state.iterations() * 81);
  od_host_3d_configure_native_view(0, 0);
}

void BM_Project81Batch(benchmark::State& state) {
  od_host_3d_configure_native_view_aspect(int(state.range(0)), 48 << 16, 16, 9);
  // A width the host cannot run is reported as skipped, so no figure appears under a lane count
  // that was not in use.
  if (!od_host_3d_seam_set_batch_lanes(uint32_t(state.range(1)))) {
    state.SkipWithError("this host lacks the lanes");
    return;
  }
  const Host3dQuadInput in = scene_input();
  const std::vector<Host3dVertex> v = quadrant_vertices();
  ProjectedPosition out[81];
  uint32_t flags[81], cue[81];
  uint16_t ir0[81];
  for (auto _ : state) {
    od_host_3d_rtps_batch(&in.state, v.data(), 81, out, flags, cue, ir0);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 81);
  // Without this, later projections would keep the 1 or 8 lanes forced here instead of the host's
  // own width.
  od_host_3d_seam_set_batch_lanes(od_host_3d_batch_host_lanes());
  od_host_3d_configure_native_view(0, 0);
}

void BM_BuildPrimitive(benchmark::State& state) {
  RenderQuad quad{};
  quad.material = material();
  RenderPrimitive p;
  for (auto _ : state) {
    // Makes the compiler assume the quad may have changed, so the build cannot be treated as a
    // constant result and moved out of the loop.
    benchmark::DoNotOptimize(quad);
    od_render_quad_build_primitive(&quad, &p);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AppendNative(benchmark::State& state) {
  RenderIrNativeRecord rec = record(0);
  RenderIr* ir = owner();
  restart(ir);
  uint32_t n = 0;
  for (auto _ : state) {
    // Bounds the IR to kItems entries. The restart is timed, but its cost spreads over 4096
    // appends. When n wraps at 2^32, a multiple of 4096, the cycle carries on unbroken.
    if (n % kItems == 0) restart(ir);
    // Addresses are distinct within a pass while order keys repeat after 256: n = 4097 follows a
    // restart at 4096 and appends key 1 at address 4.
    od_render_ir_append_native_insertion(ir, &rec, n & 255, 4 * (n % kItems), 1);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_QuadToIr(benchmark::State& state) {
  od_host_3d_configure_native_view_aspect(1, 48 << 16, 16, 9);
  Host3dQuadInput in = scene_input();
  RenderQuad quad{};
  quad.material = material();
  for (RenderQuadCorner& c : quad.corners) c.r = c.g = c.b = 128;
  RenderIrNativeRecord rec = record(0);
  RenderIr* ir = owner();
  restart(ir);
  uint32_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i)
      in.vertices[i] = Host3dVertex{int16_t(kCorners[i][0] + (n & 15)), kCorners[i][1], kCorners[i][2], 0};
    Host3dQuadResult r;
    od_host_3d_rot_trans_pers4(&in, &r);
    for (int i = 0; i < 4; ++i) od_render_quad_set_projected_position(&quad.corners[i], &r.positions[i]);
    // Rebuilds the primitive inside the reused record, so the binding header is set up once,
    // outside the loop.
    od_render_quad_build_primitive(&quad, &rec.primitive);
    if (n % kItems == 0) restart(ir);
    // The depth from this quad's own projection is the order key, which ties the append to the
    // first stage.
    od_render_ir_append_native_insertion(ir, &rec, r.order_z, 4 * (n % kItems), 1);
    ++n;
  }
  benchmark::DoNotOptimize(rec);
  state.SetItemsProcessed(state.iterations());
  od_host_3d_configure_native_view(0, 0);
}

void BM_FinalizeInsertionsAscending(benchmark::State& state) {
  RenderIr* ir = owner();
  const RenderIrNativeRecord rec = record(0);
  for (auto _ : state) {
    // Finalize needs a freshly filled IR on each pass, so the refill is kept off the clock.
    state.PauseTiming();
    restart(ir);
    for (uint32_t i = 0; i < kItems; ++i) {
      RenderIrNativeRecord r = rec;
      r.header.bind_slot = i;
      od_render_ir_append_native_insertion(ir, &r, i, 4 * i, 1);
    }
    state.ResumeTiming();
    // A nonzero answer is a refusal; the run is then marked as an error instead of reporting the
    // time of a failed call.
    if (od_render_ir_finalize(ir, kScene0, kScene1, kSerial)) state.SkipWithError("finalize refused");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_FinalizeDistinctBindings(benchmark::State& state) {
  RenderIr* ir = owner();
  const RenderIrNativeRecord rec = record(0);
  for (auto _ : state) {
    state.PauseTiming();
    restart(ir);
    for (uint32_t i = 0; i < kItems; ++i) {
      RenderIrNativeRecord r = rec;
      RenderIrHeader& h = r.header;
      h.position = i;
      h.address = 4 * i;
      // Neighbours must agree in both directions, and the ends use markers. Item 0 has no previous
      // address and points to 4; item 4095, at address 16380, has no next address and its link
      // holds the list end value instead.
      h.prev_address = i ? 4 * (i - 1) : OD_RENDER_IR_NO_ADDRESS;
      h.next_address = i + 1 < kItems ? 4 * (i + 1) : OD_RENDER_IR_NO_ADDRESS;
      h.next_link = i + 1 < kItems ? 4 * (i + 1) : OD_RENDER_IR_LIST_END;
      h.bind_slot = i;
      od_render_ir_append_native(ir, &r);
    }
    state.ResumeTiming();
    if (od_render_ir_finalize(ir, kScene0, kScene1, kSerial)) state.SkipWithError("finalize refused");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_RotTransPers4)->ArgName("native_view")->Arg(0)->Arg(1);
BENCHMARK(BM_Project81OneByOne)->ArgName("native_view")->Arg(0)->Arg(1);
// Four runs, one for each pairing of view and lanes; the names follow the order of range(0) and
// range(1).
BENCHMARK(BM_Project81Batch)->ArgNames({"native_view", "lanes"})->ArgsProduct({{0, 1}, {1, 8}});
BENCHMARK(BM_BuildPrimitive);
BENCHMARK(BM_AppendNative);
BENCHMARK(BM_QuadToIr);
// The time shown is for a whole finalize of 4096 items, so the 1 ms goal reads as 1000 here.
BENCHMARK(BM_FinalizeInsertionsAscending)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinalizeDistinctBindings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
