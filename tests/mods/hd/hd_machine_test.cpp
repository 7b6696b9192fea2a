// HD textures on the running machine: GP0 words sent to the GPU upload a
// 4-bit texture and its CLUT and draw a textured quad; with the host's hooks
// installed the upload is tracked, the draw resolves to the pack's entry, and
// savestates carry the tracking in section 20.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "game/native_render/native_host.h"
#include "host/run/device_bringup.h"
#include "mods/hd/hd_fixture.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/savestate/boot_state.h"
#include "state/state_fixture.h"

namespace {

void gp0(const std::vector<uint32_t>& words) {
  for (const uint32_t w : words) psx_write_word(0x1F801810, w);
}

// A CPU-to-VRAM image load of w x h halfwords.
void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& px) {
  std::vector<uint32_t> words = {0xA0000000, y << 16 | x, h << 16 | w};
  for (size_t i = 0; i < px.size(); i += 2) words.push_back(px[i] | uint32_t(i + 1 < px.size() ? px[i + 1] : 0) << 16);
  gp0(words);
}

// A textured, raw quad at (10, 10) of 64 x 64 pixels reading u, v 0..63 of
// the 4-bit page at column 640 through the CLUT at (0, 480).
const std::vector<uint32_t> kQuad = {
    0x2D000000, 10 << 16 | 10,          (480u << 6 | 0) << 16 | 0x0000, 10 << 16 | 74,
    10u << 16 | 0x003F,                 74 << 16 | 10,                  0x3F00,
    74 << 16 | 74,                      0x3F3F};

struct HdMachine : ::testing::Test {
  PsxCpuContext ctx{};
  HdTempDir dir;
  std::vector<uint16_t> texture, clut;
  uint32_t hash = 0, palette = 0;

  void SetUp() override {
    state_test::machine_init(ctx);
    host_install_hd_texture_hooks();
    for (int i = 0; i < 16; ++i) clut.push_back(uint16_t(0x8000 | i * 0x421));
    for (int i = 0; i < 64 * 64; ++i) texture.push_back(uint16_t(i * 0x1111 + 7));
    hash = hd_texture_crc32_words_le(texture.data(), texture.size());
    palette = hd_texture_crc32_words_le(clut.data(), clut.size());
    hd_write_png(dir.path / hd_key_name(hash, palette), 256, 64, 3);
    const std::string root = dir.path.string();
    const char* roots[] = {root.c_str()};
    char error[256];
    ASSERT_EQ(hd_texture_runtime_configure(roots, 1, error, sizeof error), 1) << error;
    gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000, 0xE1000000 | 10});
    upload(0, 480, 16, 1, clut);
    upload(640, 0, 64, 64, texture);
    gp0(kQuad);
  }
  void TearDown() override {
    hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
    gr_set_vram_observer(nullptr);
    od_render_native_work_set_hd_texture_hooks(nullptr);
    boot_state_set_hd_texture_hooks(nullptr);
  }
  uint64_t tracked() {
    HdTextureRuntimeStats s;
    hd_texture_runtime_stats(&s);
    return s.tracked_uploads;
  }
  // The quad as the native work would resolve it.
  int resolve_quad(HdTextureResolve* out) {
    GpuNativeEnvironment env;
    gpu_native_environment_get(&env);
    GpuSemanticDraw draw;
    if (gpu_native_semantic_from_gp0(kQuad.data(), int(kQuad.size()), &env, &draw) != 1) return -9;
    return od_render_native_work_hd_texture_hooks()->resolve_semantic(&draw, out);
  }
};

TEST_F(HdMachine, GuestUploadIsTrackedAndTheDrawResolves) {
  HdTextureRuntimeStats s;
  hd_texture_runtime_stats(&s);
  EXPECT_EQ(s.uploads_seen, 2u);
  EXPECT_EQ(s.tracked_uploads, 1u) << "the CLUT is no texture of the pack";
  HdTextureResolve r;
  ASSERT_EQ(resolve_quad(&r), 1);
  EXPECT_EQ(r.texture_hash, hash);
  EXPECT_EQ(r.palette_hash, palette);
  EXPECT_EQ(r.width, 256);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(r.u_hi, 62) << "u grows with x: the right edge's 63 is left out";
  // A fill over one of its words, through the GPU, ends the match.
  gp0({0x02000000, 20 << 16 | 640, 1 << 16 | 16});
  EXPECT_EQ(resolve_quad(&r), 0);
}

TEST_F(HdMachine, SavestatesCarryTheTracking) {
  const std::vector<uint8_t> image = state_test::save_raw(ctx);
  ASSERT_FALSE(image.empty());
  state_test::Image parts(image);
  ASSERT_NE(parts.get(BOOT_STATE_SECTION_HD_TEXTURE), nullptr);
  EXPECT_EQ(parts.get(BOOT_STATE_SECTION_HD_TEXTURE)->payload.size(), 24u + 20 + 12);

  hd_texture_runtime_state_reset();
  EXPECT_EQ(tracked(), 0u);
  ASSERT_EQ(state_test::load(image, ctx), 1);
  EXPECT_EQ(tracked(), 1u);
  HdTextureResolve r;
  EXPECT_EQ(resolve_quad(&r), 1);

  // The same record twice: a repeated id fails the load.
  std::vector<uint8_t>& hd = parts.get(BOOT_STATE_SECTION_HD_TEXTURE)->payload;
  hd.insert(hd.end(), hd.begin() + 24, hd.end());
  hd[16] = 2;
  EXPECT_NE(state_test::load(parts.bytes(), ctx), 1);
}

}  // namespace
