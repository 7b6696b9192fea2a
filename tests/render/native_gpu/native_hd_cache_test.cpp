// The HD texture cache against a fake pack linked in place of the HD
// runtime's (the linker wraps its entry points): generations, pending
// decodes, the alpha threshold, keys that fail, images that cannot be
// textures, and the byte budget's least-recently-used eviction.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gl_test_context.h"
#include "gl_test_picture.h"
#include "native_worker_item.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/worker/native_vram_mirror.h"
#include "mods/runtime/hd/hd_decode.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/hd_texture_cache.h"

namespace {

struct FakeImage {
  uint32_t width, height, pitch;
  std::vector<uint8_t> pixels;
  int pending;  // requests still needed before it is decoded
  bool fails;
};

struct FakePack {
  bool active = false;
  uint32_t generation = 1;
  std::map<uint64_t, FakeImage> images;
  int acquires = 0, requests = 0, releases = 0, forgets = 0;
} s_pack;

uint64_t key_of(uint32_t t, uint32_t p) { return uint64_t(t) << 32 | p; }

}  // namespace

extern "C" {
HdTexturePack* __wrap_hd_texture_runtime_pack(void) {
  return s_pack.active ? reinterpret_cast<HdTexturePack*>(&s_pack) : nullptr;
}
uint32_t __wrap_hd_texture_runtime_generation(void) { return s_pack.generation; }
int __wrap_hd_texture_pack_acquire_decoded(HdTexturePack*, uint32_t t, uint32_t p, HdTexturePixels* out) {
  ++s_pack.acquires;
  auto it = s_pack.images.find(key_of(t, p));
  if (it == s_pack.images.end() || it->second.fails) return -1;
  FakeImage& i = it->second;
  if (i.pending > 0) return 0;
  out->pixels = i.pixels.data(), out->width = i.width, out->height = i.height, out->pitch = i.pitch;
  return 1;
}
int __wrap_hd_texture_pack_request_decode(HdTexturePack*, uint32_t t, uint32_t p) {
  ++s_pack.requests;
  auto it = s_pack.images.find(key_of(t, p));
  if (it != s_pack.images.end()) --it->second.pending;
  return 1;
}
void __wrap_hd_texture_pixels_release(HdTexturePixels*) { ++s_pack.releases; }
void __wrap_hd_texture_pack_forget_decoded(HdTexturePack*, uint32_t, uint32_t) { ++s_pack.forgets; }
}

namespace {

// A w x h image of one RGBA colour.
FakeImage image(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a, int pending = 0) {
  FakeImage i{w, h, w * 4, std::vector<uint8_t>(size_t(w) * h * 4), pending, false};
  for (size_t k = 0; k < i.pixels.size(); k += 4) i.pixels[k] = r, i.pixels[k + 1] = g, i.pixels[k + 2] = b, i.pixels[k + 3] = a;
  return i;
}

SourceCommitHdKey hd_key(uint32_t t, uint32_t p) {
  SourceCommitHdKey k{};
  k.texture_hash = t, k.palette_hash = p, k.present = 1;
  return k;
}

// Texel (0, 0) of a texture, read through a framebuffer.
uint32_t texel(uint32_t texture) {
  GLuint fbo = 0;
  g_gl.GenFramebuffers(1, &fbo);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  uint8_t p[4] = {};
  g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
  g_gl.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  g_gl.DeleteFramebuffers(1, &fbo);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class NativeHdCacheTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    s_pack = FakePack{};
    s_pack.active = true;
  }
  void TearDown() override {
    gl_hd_texture_cache_release(&cache);
    s_pack = FakePack{};
    GlTest::TearDown();
  }
  uint32_t bind(uint32_t t, uint32_t p = 0) {
    const SourceCommitHdKey k = hd_key(t, p);
    return gl_hd_texture_cache_bind(&cache, &k, 5);
  }
  GlHdTextureCache cache{};
};

TEST_F(NativeHdCacheTest, AlphaAbove63IsOpaqueTheRestTransparentBlack) {
  s_pack.images[key_of(1, 0)] = image(4, 4, 200, 100, 50, 63);
  s_pack.images[key_of(2, 0)] = image(4, 4, 200, 100, 50, 64);
  const uint32_t clear = bind(1), opaque = bind(2);
  ASSERT_NE(clear, 0u);
  ASSERT_NE(opaque, 0u);
  EXPECT_EQ(texel(clear), 0u);
  EXPECT_EQ(texel(opaque), 0xFF3264C8u);
  EXPECT_EQ(s_pack.releases, 2);
  EXPECT_EQ(s_pack.forgets, 2);
  EXPECT_EQ(cache.live.load(), 2u);
  EXPECT_EQ(bind(2), opaque) << "a hit binds the same texture";
  EXPECT_EQ(s_pack.acquires, 2);
}

TEST_F(NativeHdCacheTest, APendingDecodeIsRequestedOncePerDraw) {
  s_pack.images[key_of(3, 9)] = image(2, 2, 255, 255, 255, 255, /*pending=*/2);
  EXPECT_EQ(bind(3, 9), 0u);
  EXPECT_EQ(s_pack.requests, 1);
  EXPECT_EQ(bind(3, 9), 0u);
  EXPECT_EQ(s_pack.requests, 2);
  EXPECT_NE(bind(3, 9), 0u) << "the first draw after the decode binds it";
  EXPECT_EQ(s_pack.requests, 2);
}

TEST_F(NativeHdCacheTest, KeysThatCannotBeServedFailUntilTheNextGeneration) {
  s_pack.images[key_of(4, 0)] = image(2, 2, 1, 2, 3, 255);
  s_pack.images[key_of(4, 0)].fails = true;
  FakeImage strided = image(2, 2, 1, 2, 3, 255);
  strided.pitch = 12;  // rows padded: not width x 4
  strided.pixels.resize(24);
  s_pack.images[key_of(5, 0)] = strided;
  FakeImage huge = image(1, 1, 1, 2, 3, 255);
  huge.width = huge.height = 1u << 20;  // 2^42 bytes: past the driver's maximum
  huge.pitch = huge.width * 4;
  s_pack.images[key_of(6, 0)] = huge;
  for (uint32_t t : {4u, 5u, 6u}) EXPECT_EQ(bind(t), 0u) << t;
  EXPECT_EQ(cache.failures.load(), 3u);
  EXPECT_EQ(s_pack.releases, 2) << "the served images go back to the pack";
  const int asked = s_pack.acquires;
  for (uint32_t t : {4u, 5u, 6u}) EXPECT_EQ(bind(t), 0u) << t;
  EXPECT_EQ(s_pack.acquires, asked) << "failed keys are not asked again";
  // A new generation forgets the failures (and every texture) first.
  s_pack.images[key_of(4, 0)].fails = false;
  s_pack.generation = 2;
  EXPECT_NE(bind(4), 0u);
  EXPECT_EQ(cache.failures.load(), 0u);
}

TEST_F(NativeHdCacheTest, AGenerationChangeEmptiesTheCacheBeforeTheLookup) {
  s_pack.images[key_of(7, 0)] = image(2, 2, 9, 9, 9, 255);
  ASSERT_NE(bind(7), 0u);
  s_pack.images[key_of(7, 0)] = image(2, 2, 250, 0, 0, 255);
  s_pack.generation = 5;
  const uint32_t again = bind(7);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(texel(again), 0xFF0000FAu) << "decoded again in the new generation";
  EXPECT_EQ(s_pack.acquires, 2);
  EXPECT_EQ(cache.live.load(), 1u);
}

// 16 x 16 images estimate 1,365 bytes each; a budget of three keeps two,
// and the least recently used goes first.
TEST_F(NativeHdCacheTest, TheBudgetEvictsTheLeastRecentlyUsed) {
  cache.budget = 3000;
  for (uint32_t t = 10; t < 13; ++t) s_pack.images[key_of(t, 0)] = image(16, 16, 1, 1, 1, 255);
  ASSERT_NE(bind(10), 0u);
  ASSERT_NE(bind(11), 0u);
  ASSERT_NE(bind(10), 0u);  // 11 is now the oldest
  ASSERT_NE(bind(12), 0u);
  EXPECT_EQ(cache.live.load(), 2u);
  EXPECT_EQ(cache.bytes.load(), 2u * 1365);
  const int asked = s_pack.acquires;
  EXPECT_NE(bind(10), 0u);
  EXPECT_EQ(s_pack.acquires, asked) << "10 stayed";
  EXPECT_NE(bind(11), 0u);
  EXPECT_EQ(s_pack.acquires, asked + 1) << "11 was evicted and comes back";
}

// Draw level, at scale 4: a textured quad of guest texels beside the same
// quad with its HD replacement from the pack, and below them a quad that
// takes a pass target (the first row of quads) as its source; written as
// native_gpu_golden_hd_and_source.png for a person to look at.
TEST_F(NativeHdCacheTest, AReplacementAndAPassTargetSourceAtDrawLevel) {
  ASSERT_TRUE(native_programs_build());
  // A 15-bit page at word 640 of 16 x 16 texels in 4 x 4 blocks of two colours.
  std::vector<uint16_t> vram(NATIVE_VRAM_WORDS, 0);
  for (int v = 0; v < 16; ++v)
    for (int u = 0; u < 16; ++u) vram[size_t(v) * 1024 + 640 + u] = ((u / 4 + v / 4) & 1) ? 0x7C00 : 0x03E0;
  native_vram_words_upload(vram.data());
  // The replacement: 64 x 64, red rising to the right, green downwards.
  FakeImage hd{64, 64, 256, std::vector<uint8_t>(64 * 64 * 4), 0, false};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &hd.pixels[size_t(y * 64 + x) * 4];
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = 64, p[3] = 255;
    }
  s_pack.images[key_of(7, 0)] = hd;

  constexpr uint32_t S = 4;
  Item w(S);
  w.size(1, 64, 32);
  w.size(2, 64, 32);
  w.item.discontinuity = 1;
  // Two triangles of a 32 x 32 quad at x0 over texels 0..15 (two pixels a
  // texel) into `target`; `hd` gives them the pack's key.
  auto quad = [&](uint32_t target, double x0, bool with_hd, uint32_t source) {
    const FixtureCorner a{x0, 0, 0, 0, 128, 128, 128}, b{x0 + 32, 0, 16, 0, 128, 128, 128},
        c{x0, 32, 0, 16, 128, 128, 128}, d{x0 + 32, 32, 16, 16, 128, 128, 128};
    const FixtureCorner tris[2][3] = {{a, b, c}, {c, b, d}};
    for (const auto& t : tris) {
      NativeWorkOp& o = w.op(NATIVE_OP_DRAW_PRIMITIVES, target, 0, 0, 0, 0);
      o.draw = fixture_triangle_draw(t, false, true);
      RenderMaterial& m = o.draw.primitive.material;
      m.page_x = 10, m.texture_page = uint16_t(2u << 7 | 10u);
      if (with_hd) {
        o.draw.hd_key = hd_key(7, 0);
        o.draw.hd_key.map_width = 16, o.draw.hd_key.map_height = 16;
        o.draw.hd_key.limits[2] = 15, o.draw.hd_key.limits[3] = 15;
      }
      if (source) o.source = source, o.sx = 0, o.sy = 0, o.sw = 64, o.sh = 32;
    }
  };
  quad(1, 0, false, 0);
  quad(1, 32, true, 0);
  // Target 2 samples all of target 1: texels 0..16 over 32 pixels map to
  // the source's 0..32 rows and (times 4 over two quads) its 64 columns.
  auto whole = [&](double x0, double u0) {
    const FixtureCorner a{x0, 0, u0, 0, 128, 128, 128}, b{x0 + 32, 0, u0 + 32, 0, 128, 128, 128},
        c{x0, 32, u0, 32, 128, 128, 128}, d{x0 + 32, 32, u0 + 32, 32, 128, 128, 128};
    const FixtureCorner tris[2][3] = {{a, b, c}, {c, b, d}};
    for (const auto& t : tris) {
      NativeWorkOp& o = w.op(NATIVE_OP_DRAW_PRIMITIVES, 2, 0, 0, 0, 0);
      o.draw = fixture_triangle_draw(t, false, true);
      o.draw.primitive.material.page_x = 10, o.draw.primitive.material.texture_page = uint16_t(2u << 7 | 10u);
      o.source = 1, o.sx = 0, o.sy = 0, o.sw = 64, o.sh = 32;
    }
  };
  whole(0, 0);
  whole(32, 32);
  const uint64_t hd_draws = g_native_hd_textures.draws.load();
  ASSERT_TRUE(w.run());
  EXPECT_EQ(g_native_hd_textures.draws - hd_draws, 2u) << "both triangles of the second quad bound the replacement";

  const uint32_t W = 64 * S, H = 32 * S;
  auto read = [&](uint32_t k) {
    std::vector<uint32_t> px(size_t(W) * H);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, w.pass(k).framebuffer);
    g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    g_gl.ReadPixels(0, 0, GLsizei(W), GLsizei(H), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return px;
  };
  const std::vector<uint32_t> first = read(1), second = read(2);
  std::vector<uint8_t> bottom_up(size_t(W) * H * 2 * 4);
  for (uint32_t y = 0; y < 2 * H; ++y) {
    const std::vector<uint32_t>& from = y < H ? first : second;
    uint8_t* row = &bottom_up[size_t(2 * H - 1 - y) * W * 4];
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t p = from[size_t(y % H) * W + x];
      row[x * 4] = uint8_t(p), row[x * 4 + 1] = uint8_t(p >> 8), row[x * 4 + 2] = uint8_t(p >> 16), row[x * 4 + 3] = 255;
    }
  }
  EXPECT_TRUE(gl_test::write_png("native_gpu_golden_hd_and_source.png", int(W), int(2 * H), bottom_up));

  // Guest texels on the left: blocks of pure green or blue, eight guest
  // pixels (4 texels) a block. The replacement on the right follows the HD
  // image (modulated by 128, so unchanged): red grows with x, green with y.
  auto at = [&](const std::vector<uint32_t>& px, uint32_t x, uint32_t y) { return px[size_t(y) * W + x]; };
  EXPECT_EQ(at(first, 2, 2) & 0xFFFFFFu, 0x00FF00u) << std::hex << at(first, 2, 2);
  EXPECT_EQ(at(first, 8 * S + 2, 2) & 0xFFFFFFu, 0xFF0000u) << std::hex << at(first, 8 * S + 2, 2);
  const uint32_t near = at(first, 32 * S + 8, 8), right = at(first, 64 * S - 8, 8), low = at(first, 32 * S + 8, H - 8);
  EXPECT_GT(right & 0xFF, near & 0xFF) << "red grows to the right";
  EXPECT_GT(low >> 8 & 0xFF, near >> 8 & 0xFF) << "green grows downwards";
  EXPECT_EQ(near >> 16 & 0xFF, 64u) << "blue as the image has it";
  // The source quads copy the pass target: every sample alike.
  size_t diffs = 0;
  for (size_t i = 0; i < first.size(); ++i) diffs += (first[i] & 0xFFFFFFu) != (second[i] & 0xFFFFFFu);
  EXPECT_EQ(diffs, 0u);
  native_targets_release_all();
  native_programs_release();
}

}  // namespace
