// Copy-in of a sealed compositor commit at full capacity on one core: one
// pass into a surface, 4,096 draws (every other one textured), one UI node
// with a glyph run of 4,096 placements over a 4-bit font and its CLUT, all appended, sealed
// and pinned through the commit lanes before the timed copies.
#include <benchmark/benchmark.h>
#include <string.h>

#include <memory>
#include <vector>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "render/native_gpu/compile/native_copy_in.h"

namespace {

// Times repeated copies of one sealed commit into one NativeSourceCopy. The resources are imported
// into the repository first, then a commit is begun, filled in a fixed sequence and sealed, and
// only the sealed handle reaches the benchmark. One untimed copy proves that the whole frame
// arrives before the loop starts. The handle is retired after the loop, since every iteration
// reads through it.
constexpr uint32_t kItems = 4096;

// The format goes into the descriptor's kind field; the kind of resource is given separately, in
// the import.
ResourceDescriptor descriptor(uint32_t format, uint32_t width, uint32_t height, uint32_t pitch) {
  ResourceDescriptor d{};
  d.version = 1, d.kind = format, d.width = width, d.height = height, d.pitch = pitch, d.depth = 1;
  d.code_a = d.code_b = 1;
  return d;
}

// One resource imported into the repository; its bytes stay with the frame.
struct Imported {
  std::vector<uint8_t> data;
  ResourceSnapshotRef ref{};
};

// Fills and imports one resource, and returns false if the repository refuses it. out->ref is set
// only on success, so a caller must not use it after a false.
bool import(Imported* out, uint64_t id, uint32_t kind, const ResourceDescriptor& d) {
  out->data.resize(size_t(d.pitch) * d.height);
  // Adding the id gives each resource different bytes: 0xA1 starts with 161 and 0xA2 with 162.
  for (size_t i = 0; i < out->data.size(); ++i) out->data[i] = uint8_t(i * 31 + id);
  ResourceImport in{};
  in.identity_id = id, in.kind = kind, in.lifetime_class = 2, in.owner_scope = 0x5C0FE, in.mode = 2;
  in.capability = CapabilityRef{0, 0, 0, 1};
  in.data = out->data.data(), in.size = out->data.size();
  // Taken after the bytes are final, because the digest must describe exactly what is imported.
  // The same value goes into the snapshot reference that the commit later appends.
  in.expected_digest = od_render_resource_digest(in.data, in.size);
  // Spreads the id over eight bytes, lowest first, so 0xA1 gives one byte of A1 and seven zeros.
  for (int i = 0; i < 8; ++i) in.identity.bytes[i] = uint8_t(id >> (8 * i));
  in.descriptor = d;
  ResourceRef r{};
  if (od_render_resource_import(&in, &r) != 0) return false;
  out->ref = ResourceSnapshotRef{r, in.expected_digest};
  return true;
}

SourceCommitDraw draw(uint32_t i, const ResourceRef& texture) {
  SourceCommitDraw d{};
  d.order = SourceCommitOrderKey{0, 0, int32_t(i), 0, 0};
  RenderMaterial& m = d.primitive.material;
  m.area_right = 319, m.area_bottom = 239;
  d.primitive.triangle_count = 1;
  RenderTriangle& t = d.primitive.triangles[0];
  t.count = 1;
  // With x at most 279 and y at most 199, the 32-pixel triangle stays within 320 x 240. Draw 9
  // starts at 333 % 280 = 53 and 477 % 200 = 77.
  const int32_t x = int32_t(i * 37 % 280), y = int32_t(i * 53 % 200);
  const int32_t corners[3][2] = {{x, y}, {x + 32, y}, {x, y + 32}};
  for (int k = 0; k < 3; ++k) {
    RenderVertex& v = t.vertices[k];
    v.x = corners[k][0] << 16, v.y = corners[k][1] << 16;
    v.u = (corners[k][0] - x) << 16, v.v = (corners[k][1] - y) << 16;
    v.r = v.g = v.b = 0x40;
  }
  // Even draws keep the empty texture reference and the zeroed texture fields from the
  // initialiser.
  if (i & 1) {
    m.textured = 1, m.color_depth = 2, m.texture_page = 2u << 7;
    d.texture = texture;
  }
  d.primitive_index = i;
  return d;
}

// The sealed commit's handle, or 0 when an append was refused.
uint64_t sealed_frame(std::vector<Imported>* keep) {
  // Sized once up front, so the elements do not move while they are filled. The code below relies
  // on the order: 0 surface, 1 texture, 2 font, 3 palette.
  keep->resize(4);
  // The pitches follow from the texel size: the surface has 320 texels of two bytes, 640 in all,
  // while the font packs two 4-bit texels into a byte, so 64 texels take 32 bytes. The palette is
  // one row of 16 two-byte colours.
  if (!import(&(*keep)[0], 0xA1, OD_RENDER_RESOURCE_SURFACE, descriptor(4, 320, 240, 640)) ||
      !import(&(*keep)[1], 0xA2, OD_RENDER_RESOURCE_VRAM_IMAGE, descriptor(4, 64, 64, 128)) ||
      !import(&(*keep)[2], 0xA3, OD_RENDER_RESOURCE_UI_FONT, descriptor(5, 64, 32, 32)) ||
      !import(&(*keep)[3], 0xA4, OD_RENDER_RESOURCE_VRAM_PALETTE, descriptor(7, 16, 1, 32)))
    return 0;
  const SourceCommitIdentity id{0xB0, 1, 51, 100000, 0x5C};
  const SourceCommitSourceKey key{7, {0x11, 0x22}, {0x33, 0x44}, 3};
  SemanticDisplayDescriptor d{};
  d.width = 320, d.height = 240, d.aspect_x = 4, d.aspect_y = 3;
  uint64_t h = 0;
  if (od_render_source_commit_begin(&id, &key, &d, 1, 0, 1, &h)) return 0;
  // Once an append is refused, ok stays false and the remaining appends are skipped, so the
  // function ends by returning 0.
  bool ok = true;
  for (const Imported& r : *keep) ok = ok && od_render_source_commit_append_resource(h, &r.ref) == 0;
  SourceCommitPass p{};
  p.target = (*keep)[0].ref.ref, p.width = 320, p.height = 240, p.load_op = 1, p.stored_target = 1, p.final_pass = 1;
  ok = ok && od_render_source_commit_append_pass(h, &p) == 0;
  for (uint32_t i = 0; ok && i < kItems; ++i) {
    const SourceCommitDraw dr = draw(i, (*keep)[1].ref.ref);
    ok = od_render_source_commit_append_draw(h, &dr) == 0;
  }
  UiNode n{};
  n.id = 1, n.owner = 1, n.owner_word = 0x80033558, n.owner_key = 0xAB, n.mode = 1, n.width = 320, n.height = 240;
  n.sized = 1;
  n.palette = (*keep)[3].ref.ref;  // the 4-bit font's colours
  ok = ok && od_render_source_commit_append_ui_node(h, &n) == 0;
  UiGlyphRun run{};
  run.id = 1, run.node_id = 1, run.owner = 1, run.owner_word = 0x80033558, run.owner_key = 0xAB;
  run.font = (*keep)[2].ref.ref, run.width = 320, run.height = 240;
  // The run states its count before any placement is appended, so it must equal the number the
  // loop below adds.
  run.placement_count = run.glyph_floor = run.glyph_count = kItems;
  ok = ok && od_render_source_commit_append_ui_glyph_run(h, &run) == 0;
  for (uint32_t g = 0; ok && g < kItems; ++g) {
    SourceCommitUiGlyphPlacement pl{};
    pl.run_id = 1, pl.glyph_key = 'A' + g % 26, pl.glyph_index = g;
    // Cells of 8 x 12 fill the display in 40 columns and 20 rows. Placement 800 is back at 0, 0,
    // so 4,096 placements make five full layers and 96 cells more.
    pl.x = int32_t(g % 40 * 8), pl.y = int32_t(g / 40 % 20 * 12), pl.width = 8, pl.height = 12;
    // The font is eight cells wide, so glyph 9 uses the cell at texel 8 and its u runs from 8 to
    // 16 in 16.16 form. v_start stays zero from the initialiser.
    pl.atlas_x = uint16_t(g % 8 * 8), pl.u_start = uint64_t(g % 8 * 8) << 16;
    pl.u_end = pl.u_start + (8ull << 16), pl.v_end = 12ull << 16;
    ok = od_render_source_commit_append_ui_glyph_placement(h, &pl) == 0;
  }
  uint64_t sealed = 0;
  if (!ok || od_render_source_commit_seal(h, &sealed)) return 0;
  return sealed;
}

void BM_CopyInCompositorAtCapacity(benchmark::State& state) {
  std::vector<Imported> keep;
  const uint64_t sealed = sealed_frame(&keep);
  auto copy = std::make_unique<NativeSourceCopy>();
  if (!sealed) {
    state.SkipWithError("the frame could not be built");
    return;
  }
  const bool copied = native_source_copy_in(sealed, copy.get());
  // A true result alone is not enough: a blocker or a short count would mean that the loop timed
  // less work than the benchmark claims.
  if (!copied || copy->blocker.code || copy->draws != kItems || copy->glyph_placements != kItems) {
    state.SkipWithError("the frame was not copied whole");
    return;
  }
  for (auto _ : state) {
    // Every iteration writes into the same destination, so allocating it is not part of the time.
    const bool ok = native_source_copy_in(sealed, copy.get());
    benchmark::DoNotOptimize(ok);
    if (!ok) {
      state.SkipWithError("copy-in failed");
      break;
    }
  }
  state.counters["draws"] = copy->draws;
  state.counters["placements"] = copy->glyph_placements;
  od_render_source_commit_retire(sealed);
}
BENCHMARK(BM_CopyInCompositorAtCapacity)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
