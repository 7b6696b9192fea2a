// Native work fed by real GPU data: the nwork guest program, translated as
// the game and booted through the test ROM, draws three frames through DMA.
// The first test reads the queued commits itself; the second runs them
// through a presentation host's worker thread (below).
// The GPU's native-work draw hook hands every drawn primitive to
// od_render_native_work_draw, its VRAM event hook every event to
// od_render_native_work_vram_event, and its source-boundary hook marks the
// timeline's boundary and flushes with the boundary flag; the host's
// describe builds the display from gpu_get_display_info. Presentation opens
// with the program's first upload. Afterwards the source queue holds one
// boundary commit per VBlank in sequence, each frame's semantic draws equal
// the draws the GPU published in that frame, its uploads pin resources
// whose bytes are the texels the GPU reported, and shutting down releases
// everything.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_host.h"
#include "game/native_render/presentation/presentation_state.h"
#include "tests/game/native_render/compile_result_fixture.h"
#include "guest_harness.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

struct Frame {
  std::vector<GpuSemanticDraw> draws;
  std::vector<std::vector<uint16_t>> uploads;
  uint32_t fills = 0;
};

struct GuestRun {
  bool started = false;
  uint64_t vblank = 0;
  std::vector<Frame> frames;
  std::vector<std::string> refusals;
  uint32_t boundaries = 0;
} g_run;
PresentationHost* g_host;  // the second test's

void refused(const char* what) {
  NativeWorkSnapshot s{};
  od_render_native_work_snapshot(&s);
  g_run.refusals.push_back(std::string(what) + ": " + (s.failure_stage ? s.failure_stage : "no stage") + " " +
                           std::to_string(s.failure_code));
  std::fprintf(stderr, "native work refused %s\n", g_run.refusals.back().c_str());
}

// Presentation opens at the VBlank the program's first frame started after.
void start() {
  g_run.started = true;
  if (!g_host) od_render_presentation_lifecycle_claim_open(11);
  od_render_timeline_source_boundary(++g_run.vblank, psx_get_cycle_count());
  g_run.frames.emplace_back();
}

int describe(NativeWorkDescription* out) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  out->source_key = SourceCommitSourceKey{1, {0, 0}, {0, 0}, 0};
  SemanticDisplayDescriptor& d = out->display;
  d.width = uint16_t(info.width);
  d.height = uint16_t(info.height);
  d.vram_x = uint16_t(info.vram_x);
  d.vram_y = uint16_t(info.vram_y);
  d.aspect_x = 4;
  d.aspect_y = 3;
  d.is_24bit = uint8_t(info.is_24bit);
  d.interlaced = uint8_t(info.interlaced);
  d.display_disabled = uint8_t(info.display_disabled);
  out->scene_generation = 1;
  out->frame_span = 1;
  return 1;
}
int wait(void*) { return 0; }  // nothing takes commits from the queue here
void notify(void*) {}

int draw_hook(const GpuSemanticDraw* draw) {
  if (!g_run.started) return 1;
  g_run.frames.back().draws.push_back(*draw);
  const int ok = od_render_native_work_draw(draw, psx_get_cycle_count());
  if (!ok) refused("a draw");
  return ok;
}

void vram_hook(const GpuVramEvent* e) {
  if (!g_run.started && e->kind == GPU_VRAM_EVENT_UPLOAD) start();
  if (!g_run.started) return;
  if (e->kind == GPU_VRAM_EVENT_UPLOAD) g_run.frames.back().uploads.emplace_back(e->pixels, e->pixels + e->count);
  if (e->kind == GPU_VRAM_EVENT_FILL) ++g_run.frames.back().fills;
  if (!od_render_native_work_vram_event(e, psx_get_cycle_count())) refused("a VRAM event");
}

void boundary_hook() {
  if (!g_run.started) return;
  const uint64_t cycle = psx_get_cycle_count();
  if (od_render_timeline_source_boundary(++g_run.vblank, cycle)) refused("a timeline boundary");
  if (!od_render_native_work_flush(1, cycle)) refused("a boundary flush");
  ++g_run.boundaries;
  g_run.frames.emplace_back();
  if (g_host) od_render_presentation_host_pump(g_host);
}

// Runs the program with the GPU's hooks feeding native work.
bool run_hooked(PsxCpuContext& ctx, std::string& error) {
  gpu_set_native_work_draw_hook(draw_hook);
  gpu_set_vram_event_hook(vram_hook);
  gpu_set_source_boundary_hook(boundary_hook);
  const bool loaded = guest::sideload_exe(GUEST_EXE, error);
  if (loaded) guest::run_from_reset(ctx);
  gpu_set_source_boundary_hook(nullptr);
  gpu_set_vram_event_hook(nullptr);
  gpu_set_native_work_draw_hook(nullptr);
  return loaded;
}

// The fields a renderer draws by: the same primitive with the same corners.
void expect_same_draw(const GpuSemanticDraw& got, const GpuSemanticDraw& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.texpage, want.texpage);
  EXPECT_EQ(got.textured, want.textured);
  EXPECT_EQ(got.semi_transparent, want.semi_transparent);
  ASSERT_EQ(got.triangle_count, want.triangle_count);
  ASSERT_EQ(got.line_count, want.line_count);
  for (uint8_t t = 0; t < want.triangle_count; ++t)
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex &a = got.triangles[t].v[k], &b = want.triangles[t].v[k];
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.u, b.u);
      EXPECT_EQ(a.v, b.v);
      EXPECT_EQ(a.r | a.g << 8 | a.b << 16, b.r | b.g << 8 | b.b << 16);
    }
  for (uint8_t l = 0; l < want.line_count; ++l)
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(got.lines[l].v[k].x, want.lines[l].v[k].x);
      EXPECT_EQ(got.lines[l].v[k].y, want.lines[l].v[k].y);
    }
}

// The presentation side as the host runs it: a presentation host with fake
// native GPU services runs its worker thread, which compiles each queued
// commit (reading it through the copy readers as the services do); native
// work's wait pumps the host and yields, and the boundary hook pumps it
// between frames. At the end native work drains and the host shuts down
// cleanly with every commit retired.
struct Presented {
  std::mutex lock;
  std::vector<SourceCommitHeader> headers;
  std::vector<std::vector<SourceCommitNativeOperation>> operations;
  std::vector<std::vector<std::vector<uint16_t>>> uploads;
  uint64_t presents = 0;
} g_presented;

uint32_t compile(uint64_t commit, GlNativeCompileResult* out, uint64_t* fence, void*) {
  SourceCommitHeader h{};
  if (od_render_source_commit_header_copy(commit, &h)) return GL_NATIVE_COMPILE_CANCELLED;
  std::vector<SourceCommitNativeOperation> ops(h.native_operation_count);
  std::vector<std::vector<uint16_t>> uploads;
  for (uint32_t i = 0; i < h.native_operation_count; ++i) {
    if (od_render_source_commit_copy_native_operation(commit, i, &ops[i])) return GL_NATIVE_COMPILE_CANCELLED;
    if (ops[i].kind != OD_RENDER_NATIVE_VRAM_UPLOAD) continue;
    ResourceView v{};
    if (od_render_resource_view(ops[i].pixels.ref.identity_id, ops[i].pixels.ref.generation, &v))
      return GL_NATIVE_COMPILE_CANCELLED;
    const uint16_t* texels = reinterpret_cast<const uint16_t*>(v.data);
    uploads.emplace_back(texels, texels + v.size / 2);
  }
  {
    std::lock_guard<std::mutex> l(g_presented.lock);
    g_presented.headers.push_back(h);
    g_presented.operations.push_back(std::move(ops));
    g_presented.uploads.push_back(std::move(uploads));
  }
  *out = compile_result_of(h, uint64_t(h.identity.source_sequence) << 32 | 1);
  *fence = uint64_t(h.identity.source_sequence) << 32 | 2;
  return GL_NATIVE_COMPILE_DONE;
}
uint32_t fence_done(uint64_t, void*) { return GL_NATIVE_FENCE_COMPLETE; }
void release_fence(uint64_t, void*) {}
void release_endpoint(const GlNativeCompileResult*, void*) {}
uint8_t present(const GlNativeCompileResult*, uint64_t, uint64_t, uint64_t* fence, void*) {
  std::lock_guard<std::mutex> l(g_presented.lock);
  *fence = ++g_presented.presents << 32 | 3;
  return 1;
}
void swap(void*) {}

int pump_and_yield(void*) {
  static uint64_t calls = 0;
  if (++calls > 10000000) return 0;  // a worker that never takes anything ends the run
  const uint8_t pumped = od_render_presentation_host_pump(g_host);
  std::this_thread::yield();
  return pumped;
}
void notify_host(void*) { od_render_presentation_host_notify(g_host); }

TEST(GuestProgram, NativeWorkFollowsTheGpu) {
  g_run = GuestRun{};
  od_render_native_work_cancel_pending();  // nothing of an earlier run's epoch
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  dma_init();
  od_render_semantic_presentation_reset();
  const NativeWorkHostServices services{describe, wait, notify, nullptr, nullptr};
  ASSERT_EQ(od_render_native_work_configure(&services), 1);
  ASSERT_TRUE(run_hooked(ctx, error)) << error;

  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS nwork", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_TRUE(g_run.refusals.empty()) << g_run.refusals.front();

  // One boundary commit per VBlank, in sequence; the three frames drew.
  PresentationDiagnostics p{};
  od_render_semantic_presentation_diagnostics(&p);
  ASSERT_GE(g_run.boundaries, 3u);
  ASSERT_EQ(p.source_queue_count, g_run.boundaries);
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  uint32_t drawn_frames = 0;
  for (uint32_t k = 0; k < g_run.boundaries; ++k) {
    SCOPED_TRACE("commit " + std::to_string(k));
    const uint64_t handle = od_render_source_queue_peek(k);
    SourceCommitHeader h{};
    ASSERT_EQ(od_render_source_commit_header_copy(handle, &h), 0u);
    EXPECT_EQ(h.identity.source_sequence, k + 1);
    EXPECT_EQ(h.identity.guest_vblank, k + 2);
    EXPECT_EQ(h.source_boundary, 1);
    EXPECT_EQ(h.native_work, 1);
    EXPECT_EQ(h.display.width, info.width);
    EXPECT_EQ(h.display.height, info.height);

    const Frame& f = g_run.frames[k];
    drawn_frames += !f.draws.empty();
    size_t draws = 0, uploads = 0;
    uint32_t fills = 0;
    for (uint32_t i = 0; i < h.native_operation_count; ++i) {
      SourceCommitNativeOperation op{};
      ASSERT_EQ(od_render_source_commit_copy_native_operation(handle, i, &op), 0u);
      if (op.kind == OD_RENDER_NATIVE_SEMANTIC_DRAW) {
        ASSERT_LT(draws, f.draws.size());
        expect_same_draw(op.semantic, f.draws[draws++]);
      } else if (op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) {
        ASSERT_LT(uploads, f.uploads.size());
        const std::vector<uint16_t>& texels = f.uploads[uploads++];
        ResourceView v{};
        ASSERT_EQ(od_render_resource_view(op.pixels.ref.identity_id, op.pixels.ref.generation, &v), 0);
        ASSERT_EQ(v.size, texels.size() * 2);
        EXPECT_EQ(std::memcmp(v.data, texels.data(), v.size), 0) << "the texels the GPU reported";
      } else if (op.kind == OD_RENDER_NATIVE_VRAM_FILL) {
        ++fills;
      }
    }
    EXPECT_EQ(draws, f.draws.size());
    EXPECT_EQ(uploads, f.uploads.size());
    EXPECT_EQ(fills, f.fills);
  }
  EXPECT_EQ(drawn_frames, 3u);
  // Every frame drew all four: the shaded quad and the textured quad of two
  // triangles, the triangle and the line (the first frame too: its table is
  // complete in RAM before the channel starts).
  for (const Frame& f : g_run.frames) {
    if (f.draws.empty()) continue;
    ASSERT_EQ(f.draws.size(), 4u);
    EXPECT_EQ(f.draws[2].textured, 1);
    EXPECT_EQ(f.draws[3].kind, GPU_SEMANTIC_LINE);
  }

  // Shutting down: nothing open, the queued commits retired, every pin let go.
  od_render_native_work_cancel_pending();
  od_render_native_work_configure(nullptr);
  od_render_semantic_presentation_reset();
  RepositoryDiagnostics r{};
  od_render_resource_repository_diagnostics(&r);
  EXPECT_EQ(r.entries_with_uses, 0u);
  EXPECT_EQ(r.entries_in_use, 0u);
}

TEST(GuestProgram, NativeWorkThroughAPresentationHost) {
  g_run = GuestRun{};
  g_presented.headers.clear();
  g_presented.operations.clear();
  g_presented.uploads.clear();
  od_render_native_work_cancel_pending();  // nothing of an earlier run's epoch
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  gpu_init();
  dma_init();
  od_render_semantic_presentation_reset();
  const GlNativeCompileServices compile_services{compile, fence_done, release_fence, release_endpoint, nullptr};
  GlNativePresentServices present_services{};
  present_services.status = fence_done;
  present_services.present = present;
  present_services.swap = swap;
  present_services.release = release_fence;
  present_services.generation = 1;
  g_host = od_render_presentation_host_start(&compile_services, &present_services, 16666667);
  ASSERT_NE(g_host, nullptr);
  const NativeWorkHostServices services{describe, pump_and_yield, notify_host, nullptr, nullptr};
  ASSERT_EQ(od_render_native_work_configure(&services), 1);
  ASSERT_TRUE(run_hooked(ctx, error)) << error;
  EXPECT_TRUE(g_run.refusals.empty()) << g_run.refusals.front();
  EXPECT_EQ(od_render_native_work_drain(psx_get_cycle_count()), 1) << "the worker took every commit";

  od_render_presentation_host_shutdown(g_host);
  EXPECT_EQ(od_render_presentation_host_join(g_host), 1);
  PresentationHostSnapshot hs{};
  ASSERT_EQ(od_render_presentation_host_snapshot(g_host, &hs), 1);
  EXPECT_EQ(hs.state, OD_PRESENTATION_HOST_STOPPED);
  EXPECT_EQ(hs.closed_cleanly, 1);
  EXPECT_EQ(od_render_presentation_host_destroy(g_host), 1);
  g_host = nullptr;
  od_render_native_work_configure(nullptr);

  // Every boundary commit was compiled once, in sequence, with the frame's
  // draws and texels.
  ASSERT_GE(g_run.boundaries, 3u);
  ASSERT_EQ(g_presented.headers.size(), g_run.boundaries);
  for (uint32_t k = 0; k < g_run.boundaries; ++k) {
    SCOPED_TRACE("commit " + std::to_string(k));
    EXPECT_EQ(g_presented.headers[k].identity.source_sequence, k + 1);
    EXPECT_EQ(g_presented.headers[k].source_boundary, 1);
    const Frame& f = g_run.frames[k];
    size_t draws = 0;
    for (const SourceCommitNativeOperation& op : g_presented.operations[k])
      if (op.kind == OD_RENDER_NATIVE_SEMANTIC_DRAW) {
        ASSERT_LT(draws, f.draws.size());
        expect_same_draw(op.semantic, f.draws[draws++]);
      }
    EXPECT_EQ(draws, f.draws.size());
    EXPECT_EQ(g_presented.uploads[k], f.uploads);
  }
  RepositoryDiagnostics r{};
  od_render_resource_repository_diagnostics(&r);
  EXPECT_EQ(r.entries_with_uses, 0u) << "shutdown left no commit behind";
}

}  // namespace
