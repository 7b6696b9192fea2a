// The compositor path and the visual-truth comparison on one core: one
// composition of a 320 x 240 compositor frame (500 draws, half of them
// textured, 20 surface edges, 100 UI nodes and 500 glyphs), and one
// comparison of 640 x 480 pictures that differ in one pixel.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "render/native_gpu/compositor/native_compositor.h"
#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/diagnostics/native_guest_reference_store.h"
#include "render/native_gpu/diagnostics/native_visual_truth.h"
#include "render/native_gpu/services/native_services_state.h"
#include <SDL3/SDL.h>

namespace {

// Prepares synthetic input in memory, then times one library call over it in each of two
// benchmarks. Frame writes a NativeSourceCopy directly, without going through the commit calls,
// and keeps the bytes its resource views point at. The composition benchmark reuses one Frame for
// all its iterations, while the comparison benchmark works through the shared g_guest and g_nsv
// state and has to set that up and clear it again itself. main sets an environment variable before
// it runs either of them.
constexpr uint32_t kW = 320, kH = 240;

// The copy comes from calloc, so every count in it starts at zero and free is its deleter. The
// views in c borrow the buffers in data, so both have to live equally long.
struct Frame {
  std::unique_ptr<NativeSourceCopy, void (*)(void*)> c{static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy))),
                                                       free};
  std::vector<std::vector<uint8_t>> data;

  // Appends one resource, whose reference is 0x100 plus its index with generation 1: the surface
  // is 0x100, the texture 0x101 and the atlas 0x102. The reference is stored in the entry and
  // returned, so that draws, edges and runs can name it.
  ResourceRef resource(uint32_t kind, uint32_t format, uint32_t w, uint32_t h, uint32_t bpp) {
    data.emplace_back(size_t(w) * h * bpp);
    for (size_t i = 0; i < data.back().size(); ++i) data.back()[i] = uint8_t(i * 37 + 11);
    const uint32_t i = c->resources++;
    NativeResourceEntry& e = c->resource[i];
    e.ref.ref = ResourceRef{0x100 + i, 1};
    e.view.kind = kind, e.view.generation = 1;
    e.view.data = data.back().data(), e.view.size = data.back().size();
    e.view.descriptor = ResourceDescriptor{1, format, w, h, w * bpp, 0, 0, 0, 0, 0, 0, 0, 0};
    e.view_valid = 1;
    return e.ref.ref;
  }

  Frame() {
    // Three buffers are added below, so the outer vector does not reallocate while the views are
    // being filled.
    data.reserve(8);
    c->header.identity = SourceCommitIdentity{1, 1, 1, 1, 1};
    SemanticDisplayDescriptor& d = c->header.display;
    d.width = kW, d.height = kH, d.aspect_x = 4, d.aspect_y = 3;
    const ResourceRef target = resource(OD_RENDER_RESOURCE_SURFACE, 2, kW, kH, 4);
    const ResourceRef texture = resource(OD_RENDER_RESOURCE_VRAM_IMAGE, 4, 256, 256, 2);
    const ResourceRef atlas = resource(OD_RENDER_RESOURCE_UI_FONT, 2, 128, 128, 4);
    SourceCommitPass& p = c->pass[c->passes++];
    p.target = target, p.width = kW, p.height = kH, p.load_op = 1, p.stored_target = 1, p.final_pass = 1;
    for (uint32_t i = 0; i < 500; ++i) {
      SourceCommitDraw& dr = c->draw[c->draws++];
      memset(&dr, 0, sizeof(dr));
      RenderMaterial& m = dr.primitive.material;
      m.area_right = 1023, m.area_bottom = 511, m.color_depth = 2, m.texture_page = 2u << 7;
      // Odd draws are textured and even ones are flat, which gives 250 of each.
      m.textured = i & 1;
      if (m.textured) dr.texture = texture;
      dr.primitive.triangle_count = 1;
      dr.primitive.triangles[0].count = 1;
      // The remainders keep the whole 32-pixel triangle inside the target: x is at most 287, so
      // its right corner is at most 319. Draw 10 lands at 370 % 288 = 82 and 530 % 208 = 114.
      const int32_t x = int32_t(i * 37 % (kW - 32)), y = int32_t(i * 53 % (kH - 32));
      const int32_t corners[3][2] = {{x, y}, {x + 32, y}, {x, y + 32}};
      for (int k = 0; k < 3; ++k) {
        RenderVertex& v = dr.primitive.triangles[0].vertices[k];
        // Positions and texture coordinates are 16.16 fixed point. The texture coordinates count
        // from the triangle's own corner, so they run from 0 to 32 wherever it lies.
        v.x = corners[k][0] << 16, v.y = corners[k][1] << 16;
        v.u = (corners[k][0] - x) << 16, v.v = (corners[k][1] - y) << 16;
        v.r = uint8_t(i), v.g = 0x80, v.b = 0x40;
      }
    }
    for (uint32_t i = 0; i < 20; ++i) {
      SurfaceEdge& e = c->surface_edge[c->surface_edges++];
      e.source = texture, e.destination = target, e.mode = 1;
      e.source_width = e.source_height = 64, e.destination_width = e.destination_height = 48;
      // The last edge starts at 247, 171 and ends at 295, 219, so all 20 destinations fit in the
      // target.
      e.destination_x = int32_t(i * 13), e.destination_y = int32_t(i * 9);
      e.layout[0] = 2, e.layout[1] = 2, e.layout[2] = 3;
    }
    for (uint32_t i = 0; i < 100; ++i) {
      UiNode& n = c->ui_node[c->ui_nodes++];
      // Ids start at 1. The first node has parent 0 and the other 99 are its direct children.
      n.id = i + 1, n.parent_id = i ? 1 : 0, n.mode = 5, n.visible = 1;
      n.x = int32_t(i * 3), n.y = int32_t(i * 2), n.width = 40, n.height = 6;
      n.bar_value = i, n.bar_maximum = 100, n.tint = 0x80FF8040u;
    }
    for (uint32_t r = 0; r < 10; ++r) {
      UiGlyphRun& run = c->glyph_run[c->glyph_runs++];
      run.id = r + 1, run.node_id = r + 1, run.font = atlas;
      // A run names its placements by position in the shared array, so this must agree with the
      // order in which the inner loop appends them: run index 3 covers placements 150 to 199.
      run.first_placement = r * 50, run.placement_count = 50, run.glyph_floor = 50, run.glyph_count = 50;
      for (uint32_t g = 0; g < 50; ++g) {
        SourceCommitUiGlyphPlacement& p = c->glyph_placement[c->glyph_placements++];
        p.run_id = run.id, p.x = int32_t(g * 6), p.y = int32_t(r * 20), p.width = 8, p.height = 12;
        p.tint = 0xFFFFFFFFu, p.glyph_index = g;
        // The atlas row holds 16 cells of 8 texels, so glyph 17 wraps to column 1 and spans u from
        // 8 to 16 in 16.16 form. Every glyph uses the top 12 texel rows.
        p.u_start = uint64_t(g % 16 * 8) << 16, p.v_start = 0;
        p.u_end = p.u_start + (8ull << 16), p.v_end = 12ull << 16;
      }
    }
  }
};

void BM_ComposeFrame(benchmark::State& state) {
  Frame f;
  auto views = std::make_unique<NativeCompositorViews>();
  for (auto _ : state) {
    // The same copy is composed again and again, so a blocker left by one pass must not carry over
    // into the next.
    f.c->blocker = NativeBlocker{};
    uint32_t* picture = native_compositor_compose(f.c.get(), views.get());
    if (!picture) {
      state.SkipWithError("composition failed");
      break;
    }
    benchmark::DoNotOptimize(picture);
    // The picture is the caller's to free. Freeing it and releasing the views happen inside the
    // loop and are part of the measured time.
    free(picture);
    native_compositor_views_release(views.get());
  }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);

// One guest reference paired per iteration (outside the timing); the
// comparison finds it, compares every pixel and records the outcome.
void BM_VisualTruthOnePixel(benchmark::State& state) {
  constexpr uint32_t w = 640, h = 480;
  std::vector<uint32_t> guest(size_t(w) * h), native(size_t(w) * h);
  for (size_t i = 0; i < guest.size(); ++i) guest[i] = native[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
  // Flips one bit of the pixel at column 200, row 300. All the others stay equal.
  native[w * 300 + 200] ^= 0x10;
  // The services are not started in this benchmark, so it supplies the mutex of the shared state
  // itself and clears the pointer at the end.
  g_nsv.mutex = SDL_CreateMutex();
  auto* copy = static_cast<NativeSourceCopy*>(calloc(1, sizeof(NativeSourceCopy)));
  copy->target_width = w, copy->target_height = h;
  const uint64_t native_digest = native_image_digest(native.data(), native.size() * 4);
  uint64_t sequence = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The sequence number goes into both the guest id and the copy's identity, which is what makes
    // the two sides match. It must rise before either is built.
    ++sequence;
    const uint64_t id[4] = {1, sequence, 1, 1};
    auto* picture = static_cast<uint32_t*>(malloc(guest.size() * 4));
    memcpy(picture, guest.data(), guest.size() * 4);
    g_guest.pending = NativeGuestPending{picture, 1, 1, 0, w, h, 0, 1};
    native_guest_reference_pair(id, 1, 0);
    copy->header.identity = SourceCommitIdentity{1, sequence, 1, 1, 1};
    state.ResumeTiming();
    native_visual_truth_compare(copy, native.data(), native_digest);
  }
  // Each iteration has to add exactly one mismatch, so 1000 iterations must end at 1000. This
  // needs a count that starts from zero, and the library may call this function several times.
  if (g_guest.mismatched != sequence) state.SkipWithError("the comparison did not run");
  native_guest_reference_reset();
  free(copy);
  SDL_DestroyMutex(g_nsv.mutex);
  g_nsv.mutex = nullptr;
}
BENCHMARK(BM_VisualTruthOnePixel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before any benchmark runs, so that it is in place whenever it is read; the last argument
  // replaces a value already in the environment. This is why the file has its own main.
  setenv("PSX_NATIVE_VISUAL_TRUTH", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
