// Reference draws that sample the commit's resources instead of its VRAM
// words: 16-bit images, indexed rows with a CLUT resource, RGBA images with
// wrap modes, and the texture and CLUT checks that refuse a draw with 14.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/native_gpu/compile/native_compositor_views.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/raster/native_reference.h"

namespace {

// Owns everything one reference draw touches: a 64x64 pixel target, the source copy holding the
// resources, the view cache and the bytes behind each resource. Tests call add for their
// resources, then draw, then read a pixel through at15 or the refusal from copy->blocker. A fresh
// Scene starts with zeroed pixels and a zeroed blocker, so results do not leak between cases.
struct Scene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(64 * 64);
  NativeReferenceTarget target{};
  std::unique_ptr<NativeSourceCopy> copy = std::make_unique<NativeSourceCopy>();
  std::unique_ptr<NativeCompositorViews> views = std::make_unique<NativeCompositorViews>();
  // Owns the texel bytes. Each resource view keeps only a raw pointer into one of these inner
  // vectors, so they must stay unchanged for as long as the renderer can sample them.
  std::vector<std::vector<uint8_t>> data;
  NativeReferenceRenderer r{};

  Scene() {
    native_reference_target_init(&target, pixels.data(), nullptr, nullptr, 64, 64);
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    memset(views.get(), 0, sizeof(NativeCompositorViews));
    native_reference_init(&r, copy.get(), nullptr, nullptr);  // a compositor-style target: no VRAM
    r.views = views.get();
    data.reserve(8);
  }
  // Releases what the views hold while the object still exists; the unique_ptr members free their
  // storage only after this body has run.
  ~Scene() { native_compositor_views_release(views.get()); }

  // A resource of `kind` holding `bytes` under a descriptor of `format`.
  const NativeResourceEntry& add(uint64_t id, uint32_t kind, uint32_t format, uint32_t w, uint32_t h, uint32_t pitch,
                                 std::vector<uint8_t> bytes, uint32_t wrap_x = 0, uint32_t wrap_y = 0) {
    data.push_back(std::move(bytes));
    NativeResourceEntry& e = copy->resource[copy->resources++];
    // Generation 1 has to match the ResourceRef that a draw carries, which is why rect and the
    // tests pair every nonzero id with 1.
    e.ref = ResourceSnapshotRef{{id, 1}, id};
    e.view.kind = kind;
    e.view.data = data.back().data();
    e.view.size = data.back().size();
    ResourceDescriptor& d = e.view.descriptor;
    d.version = 1, d.kind = format, d.width = w, d.height = h, d.pitch = pitch;
    // Either wrap mode being nonzero sets depth to 1, with the modes in code_a and code_b. Modes 2
    // and 2 give depth 1, while the default arguments leave all three at 0.
    d.depth = wrap_x || wrap_y ? 1 : 0, d.code_a = wrap_x, d.code_b = wrap_y;
    e.view_valid = 1;
    return e;
  }
  // The 5 is the draw index, which comes back as blocker.index when the draw is refused.
  bool draw(const SourceCommitDraw& d) { return native_reference_draw(&r, &target, d, 5); }
  uint16_t at15(int x, int y) { return uint16_t(native_pixel_to_15(pixels[size_t(y) * 64 + x])); }
};

// A textured rectangle over (0, 0)..(16, 16) with texels (u0, 0)..(u0 + 16, 16).
SourceCommitDraw rect(uint32_t depth, uint64_t texture, uint64_t palette, double u0 = 0) {
  // The two triangles share the diagonal from (16, 0) to (0, 16), and u and v advance one texel
  // per pixel, so pixel (x, y) samples texel (u0 + x, y).
  const FixtureCorner a[3] = {{0, 0, u0, 0, 128, 128, 128}, {16, 0, u0 + 16, 0}, {0, 16, u0, 16}};
  const FixtureCorner b[3] = {{16, 0, u0 + 16, 0}, {0, 16, u0, 16}, {16, 16, u0 + 16, 16}};
  SourceCommitDraw d = fixture_triangle_draw(a, false, true);
  d.primitive.triangle_count = 2;
  d.primitive.triangles[1] = fixture_triangle_draw(b, false, true).primitive.triangles[0];
  RenderMaterial& m = d.primitive.material;
  m.color_depth = depth;
  m.texture_page = uint16_t(depth << 7);
  m.area_right = 63, m.area_bottom = 63;
  d.texture = ResourceRef{texture, 1};
  // A palette id of 0 also gets generation 0, giving an all-zero reference for draws that need no
  // CLUT.
  d.palette = ResourceRef{palette, palette ? 1u : 0u};
  return d;
}

// Packs f(x, y) row by row with no padding, so the matching pitch is w * 2. The memcpy stores each
// 16-bit word in a byte buffer without an aliasing cast.
std::vector<uint8_t> words16(uint32_t w, uint32_t h, uint16_t (*f)(uint32_t, uint32_t)) {
  std::vector<uint8_t> out(size_t(w) * h * 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint16_t c = f(x, y);
      memcpy(&out[(size_t(y) * w + x) * 2], &c, 2);
    }
  return out;
}

TEST(NativeResourceTexels, ImagesIndexedRowsAndCluts) {
  {
    Scene s;  // 15-bit draw from a 16-bit image
    s.add(10, OD_RENDER_RESOURCE_VRAM_IMAGE, 4, 32, 32, 64, words16(32, 32, [](uint32_t x, uint32_t y) {
            return uint16_t(x | y << 5);
          }));
    ASSERT_TRUE(s.draw(rect(2, 10, 0)));
    EXPECT_EQ(s.at15(3, 7), 3 | 7 << 5);
  }
  {
    Scene s;  // 4-bit indexed rows and a 16-entry CLUT resource
    std::vector<uint8_t> rows(16 * 8);
    // Two texels share a byte, even x in the low nibble and odd x in the high one, hence 16 / 2 =
    // 8 bytes per row.
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) rows[y * 8 + x / 2] |= uint8_t(((x + y) & 15) << ((x & 1) * 4));
    s.add(20, OD_RENDER_RESOURCE_VRAM_IMAGE, 5, 16, 16, 8, rows, 2, 2);
    s.add(21, OD_RENDER_RESOURCE_VRAM_PALETTE, 7, 16, 1, 32, words16(16, 1, [](uint32_t x, uint32_t) {
            return uint16_t(x ? 0x0400 * (x & 7) + x : 0);
          }));
    ASSERT_TRUE(s.draw(rect(0, 20, 21)));
    // Texel (2, 3) holds index (2 + 3) & 15 = 5, and CLUT entry 5 is 0x0400 * 5 + 5 = 0x1405.
    EXPECT_EQ(s.at15(2, 3), 0x0400 * 5 + 5);
    EXPECT_EQ(s.pixels[0], 0u);  // index 0 maps to the transparent entry
  }
  {
    Scene s;  // an RGBA image repeated: u from 16 wraps to 0 over a 16-wide image
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (uint32_t i = 0; i < 256; ++i) rgba[i * 4] = uint8_t((i % 16) << 3), rgba[i * 4 + 3] = 255;
    s.add(30, OD_RENDER_RESOURCE_VRAM_IMAGE, 2, 16, 16, 64, rgba, 2, 2);
    ASSERT_TRUE(s.draw(rect(2, 30, 0, 16)));
    // Pixel 3 has u = 19, which wraps to column 3. Its red byte is 3 << 3 = 24, or 3 in five bits,
    // and bit 15 is expected set for this opaque texel.
    EXPECT_EQ(s.at15(3, 0), 0x8000 | 3);
  }
}

TEST(NativeResourceTexels, PerspectiveOnCompositorTargets) {
  Scene s;
  s.add(50, OD_RENDER_RESOURCE_VRAM_IMAGE, 4, 64, 64, 128, words16(64, 64, [](uint32_t x, uint32_t y) {
          // The constant 0x4000 keeps every texel nonzero, so a sampled pixel cannot be mistaken
          // for an untouched one.
          return uint16_t(0x4000 | x | y << 5);
        }));
  const FixtureCorner c[3] = {{0, 0, 0, 0, 128, 128, 128}, {32, 0, 32, 0}, {0, 32, 0, 32}};
  SourceCommitDraw d = fixture_triangle_draw(c, false, true);
  d.primitive.material.area_right = 63, d.primitive.material.area_bottom = 63;
  d.texture = ResourceRef{50, 1};
  // Unequal distances make the result depend on perspective: plain linear interpolation would
  // reach u = 16 at the pixel checked below, not 6.
  const uint16_t w[3] = {1, 4, 1};
  for (int i = 0; i < 3; ++i) {
    d.primitive.triangles[0].vertices[i].projection_valid = 1;
    d.primitive.triangles[0].vertices[i].projection_distance = w[i];
  }
  ASSERT_TRUE(s.draw(d));
  // Halfway along the top edge the weights are 1/2 over w 1 and 4: u = 4 / 0.625 = 6.4.
  EXPECT_EQ(s.at15(16, 0), 0x4000 | 6);

  // Without a VRAM target every corner's payload flag must agree.
  d.primitive.triangles[0].vertices[2].projection_valid = 0;
  EXPECT_FALSE(s.draw(d));
  EXPECT_EQ(s.copy->blocker.code, 22u);
  // The agreement rule holds for untextured triangles too. A separate Scene ensures that this 22
  // comes from its own draw and not from the refusal above.
  Scene flat;
  SourceCommitDraw untextured = fixture_triangle_draw(c);
  untextured.primitive.triangles[0].vertices[1].projection_valid = 1;
  untextured.primitive.triangles[0].vertices[1].projection_distance = 3;
  EXPECT_FALSE(flat.draw(untextured));
  EXPECT_EQ(flat.copy->blocker.code, 22u);
}

// Each row departs in one respect from a matching set: a 4-bit draw, a texture of kind 0 and
// format 5, and a CLUT of kind 1 and format 7. The key names the resource expected to be blamed,
// 40 for the texture or 41 for the CLUT.
TEST(NativeResourceTexels, UnusableResourcesRefuseWith14) {
  struct Case {
    const char* name;
    uint32_t depth;
    uint32_t tex_kind, tex_format, clut_kind, clut_format;
    bool add_texture;
    uint64_t key;
  } cases[] = {
      {"missing texture", 0, 0, 5, 1, 7, false, 40},
      {"4-bit rows for an 8-bit draw", 1, 0, 5, 1, 7, true, 40},
      {"texture of the palette kind", 0, OD_RENDER_RESOURCE_VRAM_PALETTE, 5, 1, 7, true, 40},
      {"CLUT of an image kind", 0, 0, 5, 0, 7, true, 41},
      {"CLUT in another format", 0, 0, 5, 1, 4, true, 41},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Scene s;
    // The nonzero wrap modes keep the mode 0 refusal, tested at the end, from hiding the cause
    // each row is about. The 128 bytes are 16 rows of pitch 8.
    if (t.add_texture) s.add(40, t.tex_kind, t.tex_format, 16, 16, 8, std::vector<uint8_t>(128), 1, 1);
    s.add(41, t.clut_kind, t.clut_format, 16, 1, 32, std::vector<uint8_t>(32));
    EXPECT_FALSE(s.draw(rect(t.depth, 40, 41)));
    EXPECT_EQ(s.copy->blocker.code, 14u);
    EXPECT_EQ(s.copy->blocker.index, 5u);
    EXPECT_EQ(s.copy->blocker.key[0], t.key);
  }
  // A fetch that cannot wrap (mode 0 on indexed rows) fails the draw.
  Scene s;
  // Kinds and formats match here; only the omitted wrap arguments, which default to 0, differ from
  // the texture used in the loop.
  s.add(40, 0, 5, 16, 16, 8, std::vector<uint8_t>(128));
  s.add(41, 1, 7, 16, 1, 32, std::vector<uint8_t>(32));
  EXPECT_FALSE(s.draw(rect(0, 40, 41)));
  EXPECT_EQ(s.copy->blocker.code, 14u);
}

}  // namespace
