// The HD texture runtime: configure, the VRAM events, resolution through the
// texture window, the recent keys, semantic draws and the section 20 bytes.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

// A pack folder holding one PNG for a 64 x 64-word 4-bit texture with the
// CLUT at (0, 480), activated through configure, and a VRAM of our own.
struct HdRuntime : ::testing::Test {
  HdTempDir dir;
  // The runtime is given a pointer to this buffer, so it must not be resized while a test runs.
  // Writing a CLUT here changes what the next resolve hashes.
  std::vector<uint16_t> vram = std::vector<uint16_t>(kHdVramWords, 0);
  std::vector<uint16_t> words;
  uint32_t hash = 0, clut = 0;

  // The order matters: the CLUT is written before it is hashed, and the PNG's name is made from
  // both hashes, so the file has to exist before configure scans the folder.
  void SetUp() override {
    for (int i = 0; i < 16; ++i) vram[480 * 1024 + i] = uint16_t(0x4000 + i);
    clut = hd_texture_hash_clut(vram.data(), kHdVramWords, 0, 480, 0);
    for (int i = 0; i < 64 * 64; ++i) words.push_back(uint16_t(i * 13 + 5));
    hash = hd_texture_crc32_words_le(words.data(), words.size());
    // 64 words of four texels make 256 across, so the image has one pixel per texel.
    hd_write_png(dir.path / hd_key_name(hash, clut), 256, 64, 1);
    hd_texture_runtime_set_vram(vram.data());
    hd_texture_runtime_set_enabled(1);
    // roots keeps a pointer into this string, so it needs a name that outlives the call.
    const std::string root = dir.path.string();
    const char* roots[] = {root.c_str()};
    char error[256];
    ASSERT_EQ(hd_texture_runtime_configure(roots, 1, error, sizeof error), 1) << error;
  }
  // The runtime is shared by the whole process. The pack is dropped and the VRAM pointer cleared
  // before the fixture's folder and vector go away.
  void TearDown() override {
    hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
    hd_texture_runtime_set_vram(nullptr);
  }
  void upload_at_origin() { hd_texture_runtime_on_upload(0, 0, 64, 64, words.data()); }
  // Resolves a 4-bit draw on page (0, 0) with the fixture's CLUT. The window's vertical mask and
  // offset stay 0, so just u is windowed.
  int resolve(int u0, int v0, int u1, int v1, HdTextureResolve* out, uint8_t mask_x = 0, uint8_t offset_x = 0) {
    const HdTextureUvBounds uv{u0, v0, u1, v1};
    return hd_texture_runtime_resolve(0, 0, 0, 0, 480, &uv, mask_x, 0, offset_x, 0, out);
  }
  HdTextureRuntimeStats stats() {
    HdTextureRuntimeStats s;
    hd_texture_runtime_stats(&s);
    return s;
  }
};

TEST_F(HdRuntime, ConfigureReplacesThePack) {
  EXPECT_EQ(hd_texture_runtime_active(), 1);
  EXPECT_EQ(hd_texture_runtime_pack()->decode_budget, HD_TEXTURE_RUNTIME_DECODE_BUDGET);
  const uint32_t generation = hd_texture_runtime_generation();
  const std::string missing = (dir.path / "missing").string();
  const char* bad[] = {missing.c_str()};
  char error[256];
  // A failed configure does not keep the old pack: the runtime turns inactive and the generation
  // still moves on by one.
  EXPECT_EQ(hd_texture_runtime_configure(bad, 1, error, sizeof error), 0);
  EXPECT_EQ(std::string(error), missing + ": not a directory");
  EXPECT_EQ(hd_texture_runtime_active(), 0);
  EXPECT_EQ(hd_texture_runtime_generation(), generation + 1);
  // No roots at all is a success that leaves no pack, and it counts as another generation.
  EXPECT_EQ(hd_texture_runtime_configure(nullptr, 0, error, sizeof error), 1);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(hd_texture_runtime_pack(), nullptr);
  EXPECT_EQ(hd_texture_runtime_generation(), generation + 2);
}

TEST_F(HdRuntime, ResolutionCases) {
  upload_at_origin();
  HdTextureResolve r;
  ASSERT_EQ(resolve(20, 0, 60, 63, &r), 1);
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.texture_hash, hash);
  EXPECT_EQ(r.palette_hash, clut);
  EXPECT_EQ(r.origin_u, 0) << "(5 - 20 / 4) * 4";
  EXPECT_EQ(r.origin_v, 0);
  EXPECT_EQ(r.width, 256);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(r.u_lo, 20); EXPECT_EQ(r.u_hi, 60);

  // Window masks and offsets count in units of 8 texels. Mask 0x1F clears the bits 0xF8, leaving u
  // 0..7, and offset 2 then adds 16 to give 16..23.
  struct Case {
    const char* name;
    int u0, u1;
    uint8_t mask, offset;
    uint8_t lo, hi;
  } windows[] = {
      {"mask 0x1F keeps the low 3 bits", 0, 255, 0x1F, 0, 0, 7},
      {"offset moves the window", 0, 255, 0x1F, 2, 16, 23},
      {"a reversed range wraps to 255 and 0", 60, 20, 0x01, 0, 255, 0},
  };
  for (const Case& c : windows) {
    HdTextureResolve w;
    ASSERT_EQ(resolve(c.u0, 0, c.u1, 63, &w, c.mask, c.offset), 1) << c.name;
    EXPECT_EQ(w.u_lo, c.lo) << c.name;
    EXPECT_EQ(w.u_hi, c.hi) << c.name;
  }

  // Taken as a baseline: neither the disabled call nor the depth 3 call below may move the
  // counter, though both clear the result's valid flag or return 0.
  const uint64_t resolves = stats().resolves;
  hd_texture_runtime_set_enabled(0);
  EXPECT_EQ(resolve(20, 0, 60, 63, &r), 0);
  EXPECT_EQ(r.valid, 0);
  hd_texture_runtime_set_enabled(1);
  EXPECT_EQ(stats().resolves, resolves) << "disabled does not count";
  const HdTextureUvBounds uv{0, 0, 10, 10};
  EXPECT_EQ(hd_texture_runtime_resolve(0, 0, 3, 0, 480, &uv, 0, 0, 0, 0, &r), 0);
  EXPECT_EQ(stats().resolves, resolves);
}

TEST_F(HdRuntime, UploadsCountedAndRecentKeys) {
  // Later counts are compared with this baseline, so the test does not depend on where the counter
  // starts.
  const uint64_t seen = stats().uploads_seen;
  upload_at_origin();
  EXPECT_EQ(stats().tracked_uploads, 1u);
  std::vector<uint16_t> whole(kHdVramWords, 0);
  hd_texture_runtime_on_upload(0, 0, 1024, 512, whole.data());
  EXPECT_EQ(stats().tracked_uploads, 0u);
  EXPECT_EQ(stats().uploads_seen, seen + 1) << "a whole-VRAM upload resets, uncounted";
  // One row less than the whole VRAM is an ordinary upload again and is counted.
  hd_texture_runtime_on_upload(0, 0, 1024, 511, whole.data());
  EXPECT_EQ(stats().uploads_seen, seen + 2);
  // An empty rectangle or null pixels are ignored and not counted.
  hd_texture_runtime_on_upload(0, 0, 0, 5, whole.data());
  hd_texture_runtime_on_upload(0, 0, 5, 5, nullptr);
  EXPECT_EQ(stats().uploads_seen, seen + 2);

  upload_at_origin();
  // The copy has to come before the fill: it takes the texture while it is whole, and the fill
  // then cuts word 0 of the original alone.
  hd_texture_runtime_on_copy(0, 0, 512, 0, 64, 64);
  hd_texture_runtime_on_fill(0, 0, 1, 1);
  HdTextureResolve r;
  // u 20..60 reads words 5..15 and so misses the filled word 0. Twenty hits on the same key leave
  // a single recent entry.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(resolve(20, 0, 60, 63, &r), 1);
  EXPECT_EQ(stats().recent_count, 1u);
  EXPECT_EQ(stats().recent[0], hd_texture_key(hash, clut));
  const HdTextureUvBounds uv{0, 0, 255, 63};
  EXPECT_EQ(hd_texture_runtime_resolve(512, 0, 0, 0, 480, &uv, 0, 0, 0, 0, &r), 1) << "the copy";
  EXPECT_EQ(resolve(0, 0, 255, 63, &r), 0) << "the fill cut the first word";
}

TEST_F(HdRuntime, RecentListKeepsTheSixteenNewest) {
  // Seventeen keys: the pack knows the texture with seventeen CLUTs.
  HdTexturePack* pack = hd_texture_runtime_pack();
  for (uint32_t i = 0; i < 17; ++i) {
    HdTextureEntry e;
    e.texture_hash = hash, e.palette_hash = 0;
    // Changing the first word of the CLUT at row 481 gives each round its own palette hash. The
    // entries go straight into the pack, with no image files behind them.
    vram[481 * 1024] = uint16_t(i);
    e.palette_hash = hd_texture_hash_clut(vram.data(), kHdVramWords, 0, 481, 0);
    pack->entries[hd_texture_key(hash, e.palette_hash)] = e;
  }
  upload_at_origin();
  std::vector<uint64_t> keys;
  for (uint32_t i = 0; i < 17; ++i) {
    // The same first words as above are put back one by one, since resolve hashes the CLUT from
    // VRAM at the time of the call.
    vram[481 * 1024] = uint16_t(i);
    const HdTextureUvBounds uv{0, 0, 255, 63};
    HdTextureResolve r;
    ASSERT_EQ(hd_texture_runtime_resolve(0, 0, 0, 0, 481, &uv, 0, 0, 0, 0, &r), 1);
    keys.push_back(hd_texture_key(r.texture_hash, r.palette_hash));
  }
  const HdTextureRuntimeStats s = stats();
  ASSERT_EQ(s.recent_count, 16u);
  // The newest key comes first: recent[0] is keys[16] and recent[15] is keys[1], so keys[0] has
  // dropped out.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.recent[i], keys[16 - i]);
}

TEST_F(HdRuntime, DecodeCompletesAfterResolution) {
  upload_at_origin();  // prefetch queues the image
  HdTextureResolve r;
  ASSERT_EQ(resolve(0, 0, 255, 63, &r), 1);
  // The resolve above can succeed before the image is decoded, so the test waits before it asks
  // for pixels.
  ASSERT_EQ(hd_wait_decoded(hd_texture_runtime_pack(), hash, clut), 1);
  HdTexturePixels px;
  ASSERT_EQ(hd_texture_pack_acquire_decoded(hd_texture_runtime_pack(), hash, clut, &px), 1);
  EXPECT_EQ(px.width, 256u);
  // Acquired pixels are handed back before TearDown drops the pack.
  hd_texture_pixels_release(&px);
}

GpuSemanticVertex vertex(int x, int y, int u, int v) {
  GpuSemanticVertex out{};
  // Positions and texture coordinates are 16.16 fixed point, so u 16 is stored as 0x100000.
  out.x = x << 16, out.y = y << 16, out.u = u << 16, out.v = v << 16;
  return out;
}

// A sprite of two triangles, u growing with x and v with y.
GpuSemanticDraw sprite(int u0, int u1, int v0, int v1) {
  // Fields not set below stay zero, which puts the draw on the page at the origin that
  // upload_at_origin fills.
  GpuSemanticDraw d{};
  d.textured = 1, d.kind = GPU_SEMANTIC_POLYGON, d.triangle_count = 2;
  d.clut_x = 0, d.clut_y = 480;
  const GpuSemanticVertex a = vertex(0, 0, u0, v0), b = vertex(16, 0, u1, v0), c = vertex(0, 16, u0, v1),
                          e = vertex(16, 16, u1, v1);
  d.triangles[0].v[0] = a, d.triangles[0].v[1] = b, d.triangles[0].v[2] = c;
  d.triangles[1].v[0] = c, d.triangles[1].v[1] = b, d.triangles[1].v[2] = e;
  return d;
}

TEST_F(HdRuntime, SemanticDraws) {
  upload_at_origin();
  HdTextureResolve r;
  GpuSemanticDraw d = sprite(0, 16, 0, 16);
  ASSERT_EQ(hd_texture_runtime_resolve_semantic(&d, &r), 1);
  EXPECT_EQ(r.u_lo, 0); EXPECT_EQ(r.u_hi, 15) << "the right edge's 16 is left out";
  EXPECT_EQ(r.v_lo, 0); EXPECT_EQ(r.v_hi, 15);
  // Once u passes 255 it starts again at 0, so 250..260 touches both ends of the page, and the
  // bounds widen to the full 0..255.
  d = sprite(250, 260, 0, 16);
  ASSERT_EQ(hd_texture_runtime_resolve_semantic(&d, &r), 1);
  EXPECT_EQ(r.u_lo, 0); EXPECT_EQ(r.u_hi, 255) << "crosses a 256-texel block";
  d.textured = 0;
  EXPECT_EQ(hd_texture_runtime_resolve_semantic(&d, &r), 0);
  d = sprite(0, 16, 0, 16);
  d.kind = GPU_SEMANTIC_LINE;
  EXPECT_EQ(hd_texture_runtime_resolve_semantic(&d, &r), 0);
  EXPECT_EQ(hd_texture_runtime_resolve_semantic(nullptr, &r), 0);
}

TEST_F(HdRuntime, StateBytes) {
  upload_at_origin();
  const uint32_t size = hd_texture_runtime_state_bytes();
  // A 24-byte header and 32 bytes for the one tracked upload.
  EXPECT_EQ(size, 24u + 20 + 12);
  std::vector<uint8_t> bytes(size);
  hd_texture_runtime_state_write(bytes.data());
  hd_texture_runtime_state_write(nullptr);
  hd_texture_runtime_state_reset();
  EXPECT_EQ(stats().tracked_uploads, 0u);
  EXPECT_EQ(hd_texture_runtime_state_read(bytes.data(), bytes.size()), 1);
  EXPECT_EQ(stats().tracked_uploads, 1u);
  // The size must fit exactly: one byte too many and the read is refused.
  bytes.push_back(0);
  EXPECT_EQ(hd_texture_runtime_state_read(bytes.data(), bytes.size()), 0);

  hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
  // Without a pack there is nothing but the header, and it can still be written and read back.
  EXPECT_EQ(hd_texture_runtime_state_bytes(), 24u);
  std::vector<uint8_t> empty(24);
  hd_texture_runtime_state_write(empty.data());
  EXPECT_EQ(empty[8], 1) << "next upload id 1";
  EXPECT_EQ(hd_texture_runtime_state_read(empty.data(), empty.size()), 1);
  HdTextureResolve r;
  EXPECT_EQ(resolve(0, 0, 10, 10, &r), 0) << "no pack";
}

}  // namespace
