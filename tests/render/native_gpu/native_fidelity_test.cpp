// The reference renderer against the console's rules: GP0 packets decoded
// with the GPU's own decoders and drawn by the reference renderer into a
// 1024 x 512 VRAM target must equal, word for word, the VRAM the GPU core's
// software rasteriser makes from the same packets. Both start from the same
// VRAM (textures, CLUTs and a patterned background). With
// CORVANE_NATIVE_REF_PNG naming a folder, each case's frame is written there
// as native_ref_<case>.png for inspection.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "render/native_gpu/raster/native_reference.h"
#include "runtime/core/util/png_rgb.h"
#include "runtime/gpu/gpu.h"
#include "render/native_gpu/compile/native_prepared_draw.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace {

using Fidelity = GpuTest;

// Packs a vertex with y in the high half. The mask keeps a negative x from spilling its sign bits
// into y; xy(20, 180) gives 0x00B40014.
uint32_t xy(int x, int y) { return uint32_t(y) << 16 | uint32_t(x & 0xFFFF); }
// The high half carries the CLUT or the texture page, depending on the vertex. u and v are not
// masked, so both must stay within 0 to 255.
uint32_t uv(int u, int v, uint32_t high = 0) { return high << 16 | uint32_t(v) << 8 | uint32_t(u); }

// Sends a CPU-to-VRAM copy: command, position, size, then two pixels per word with the left one in
// the low half. An odd pixel count is padded with a zero.
void upload(int x, int y, int w, int h, const std::vector<uint16_t>& px) {
  std::vector<uint32_t> out = {0xA0000000, xy(x, y), uint32_t(h) << 16 | uint32_t(w)};
  for (size_t i = 0; i < px.size(); i += 2) out.push_back(px[i] | uint32_t(i + 1 < px.size() ? px[i + 1] : 0) << 16);
  for (uint32_t w32 : out) gpu_test::gp0({w32});
}

// Textures: 4-bit indices at (640, 0), 8-bit at (704, 0), 15-bit texels at
// (512, 256) with some transparent; CLUTs at (0, 480) (4-bit) and (0, 481)
// (8-bit); a background of stripes, some with their mask bit. No texel
// carries bit 15: the software rasteriser does not store it.
void scenery() {
  std::vector<uint16_t> bg(64 * 64);
  // Every thirteenth pixel has bit 15 set, which gives the mask-check cases pixels that must
  // survive the draw.
  for (size_t i = 0; i < bg.size(); ++i)
    bg[i] = uint16_t((i % 7) * 0x0421 + (i / 64 % 5) * 0x20) | (i % 13 == 0 ? 0x8000 : 0);
  // Five by four tiles fill 320 x 256, the same rectangle that the drawing area in kArea allows.
  for (int y = 0; y < 256; y += 64)
    for (int x = 0; x < 320; x += 64) upload(x, y, 64, 64, bg);
  // All three blocks are 64 VRAM words wide, which is 256 texels at 4 bits, 128 at 8 bits and 64
  // at 15 bits.
  std::vector<uint16_t> t4(64 * 64), t8(64 * 64), t15(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) {
    const int u = i % 64, v = i / 64;
    t4[i] = uint16_t((u * 3 + v) * 0x1357 + v);
    t8[i] = uint16_t(((u + v * 5) & 0xFF) | ((u * 7 + v) & 0xFF) << 8);
    t15[i] = uint16_t(((u * 2) & 31) | ((v * 3) & 31) << 5 | ((u + v) & 31) << 10);
    // A texel of 0 is transparent, so the background must show through here, for example at u = 1,
    // v = 5.
    if ((u * v) % 11 == 5) t15[i] = 0;
  }
  upload(640, 0, 64, 64, t4);
  upload(704, 0, 64, 64, t8);
  upload(512, 256, 64, 64, t15);
  std::vector<uint16_t> clut(256);
  for (int i = 0; i < 256; ++i) clut[i] = uint16_t((i * 0x0C63 + 5) & 0x7FFF);
  // The formula would give entry 0 the value 5. Zero makes index 0 transparent in both CLUTs,
  // since the 4-bit one is cut from the same array.
  clut[0] = 0;
  upload(0, 480, 16, 1, std::vector<uint16_t>(clut.begin(), clut.begin() + 16));
  upload(0, 481, 256, 1, clut);
}

// The decoded draw as the commit carries it.
SourceCommitDraw to_commit(const GpuSemanticDraw& s) {
  SourceCommitDraw d;
  // The function returns a value, so a fatal ASSERT cannot be used here; a failed conversion is
  // recorded and the test goes on.
  EXPECT_TRUE(native_prepared_draw_from_semantic(s, &d));
  return d;
}

// One draw and the state it needs. The packet is used twice: decoded for the reference renderer,
// then sent to the GPU.
struct Case {
  const char* name;
  std::vector<uint32_t> environment;  // E1..E6 words sent first
  std::vector<uint32_t> packet;
};

// Drawing area corners, inclusive: (0, 0) and (319, 255), with y from bit 10.
const uint32_t kArea[] = {0xE3000000, 0xE4000000 | 255u << 10 | 319u};
// The low four bits count 64-word columns, bit 4 adds 256 rows and bits 7 and 8 give the depth.
// 0x0A is column 10, so x = 640; 0x18 is column 8 in the lower half, so (512, 256).
const uint32_t kPage4 = 0x0A, kPage8 = 0x0B | 1u << 7, kPage15 = 0x18 | 2u << 7;  // (640,0), (704,0), (512,256)
const uint32_t kClut4 = uint32_t(480) << 6, kClut8 = uint32_t(481) << 6;

std::vector<Case> cases() {
  // Resets offset, mask, blend, window and page for each case, so nothing carries over from the
  // one before. Extra words are appended after these and therefore win.
  std::vector<uint32_t> area = {kArea[0], kArea[1], 0xE5000000, 0xE6000000, 0xE2000000, 0xE1000000};
  auto env = [&](std::initializer_list<uint32_t> extra) {
    std::vector<uint32_t> e = area;
    e.insert(e.end(), extra);
    return e;
  };
  // Corners go top left, top right, bottom left, bottom right, as the GPU splits a quad into two
  // triangles. The CLUT travels with the first vertex and the page with the second.
  auto quad = [](uint32_t command, int x, int y, int w, int h, uint32_t clut, uint32_t page, int u, int v) {
    return std::vector<uint32_t>{command,      xy(x, y),         uv(u, v, clut), xy(x + w, y), uv(u + w, v, page),
                                 xy(x, y + h), uv(u, v + h), xy(x + w, y + h), uv(u + w, v + h)};
  };
  // Bit 1 of the command byte asks for blending, as in 0x2A and 0x62, and the mode comes from bits
  // 5 and 6 of the page word. Rectangle sizes hold height above width: 0x01000140 is 320 x 256,
  // the whole drawing area. The window case masks coordinates to 32 texels, so its 128-pixel quad
  // repeats a tile four times each way.
  return {
      {"flat_quad", env({}), {0x28806040, xy(20, 20), xy(200, 20), xy(20, 180), xy(200, 180)}},
      {"flat_rect", env({}), {0x60203040, xy(100, 100), 0x00400050}},
      {"flat_sprite_8", env({}), {0x70F0F0F0, xy(3, 250)}},
      {"blend_mode0_flat", env({}), {0x2AFF8000, xy(10, 10), xy(200, 10), xy(10, 200), xy(200, 200)}},
      {"blend_mode1_rect", env({0xE1000000 | 1u << 5}), {0x62808080, xy(10, 10), 0x00800080}},
      {"blend_mode2_rect", env({0xE1000000 | 2u << 5}), {0x62F080F8, xy(10, 10), 0x00800080}},
      {"blend_mode3_rect", env({0xE1000000 | 3u << 5}), {0x62F8F8F8, xy(10, 10), 0x00800080}},
      {"mask_set_and_check", env({0xE6000003}), {0x60FFFFFF, xy(0, 0), 0x01000140}},
      {"mask_check_only", env({0xE6000002}), {0x60102030, xy(0, 0), 0x01000140}},
      {"textured_4bit_quad", env({}), quad(0x2C808080, 16, 16, 64, 64, kClut4, kPage4, 0, 0)},
      {"textured_8bit_modulated", env({}), quad(0x2C406080, 40, 20, 64, 64, kClut8, kPage8, 0, 0)},
      {"textured_15bit_raw", env({}), quad(0x2D808080, 40, 40, 64, 64, 0, kPage15, 0, 0)},
      {"textured_15bit_semi_without_stp", env({}), quad(0x2EF8C088, 40, 40, 64, 64, 0, kPage15 | 1u << 5, 0, 0)},
      {"textured_window", env({0xE2000000 | 0x1C | 0x1C << 5 | 1 << 10 | 1 << 15}),
       quad(0x2C808080, 16, 16, 128, 128, kClut4, kPage4, 0, 0)},
      {"sprite_15bit", env({0xE1000000 | kPage15}), {0x64808080, xy(50, 60), uv(0, 0), 0x00300040}},
      {"sprite_4bit_modulated", env({0xE1000000 | kPage4}), {0x64604020, xy(10, 10), uv(4, 2, kClut4), 0x00400040}},
      {"sprite_8bit_16", env({0xE1000000 | kPage8}), {0x7C808080, xy(200, 100), uv(8, 8, kClut8)}},
      {"line_flat", env({}), {0x40FFFF00, xy(5, 200), xy(300, 20)}},
      {"line_flat_steep_blended", env({0xE1000000 | 1u << 5}), {0x42408000, xy(300, 5), xy(280, 250)}},
  };
}

void write_png(const std::string& name, const uint16_t* vram) {
  const char* folder = getenv("CORVANE_NATIVE_REF_PNG");
  if (!folder || !*folder) return;
  std::vector<uint8_t> rgb(320 * 256 * 3);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 320; ++x) {
      // Rows are 1,024 words apart in VRAM although only the left 320 are written.
      const uint16_t c = vram[y * 1024 + x];
      uint8_t* p = &rgb[size_t(y * 320 + x) * 3];
      p[0] = uint8_t((c & 31) << 3), p[1] = uint8_t(((c >> 5) & 31) << 3), p[2] = uint8_t(((c >> 10) & 31) << 3);
    }
  FILE* f = fopen((std::string(folder) + "/native_ref_" + name + ".png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Not fatal, so the file is still closed when the write fails.
  EXPECT_EQ(psx_png_write_rgb(f, rgb.data(), 320, 256), 1);
  fclose(f);
}

TEST_F(Fidelity, DecodedPacketsMatchTheSoftwareRasteriser) {
  scenery();
  const std::vector<uint16_t> start = gpu_test::read_back(0, 0, 1024, 512);
  for (const Case& t : cases()) {
    SCOPED_TRACE(t.name);
    // Restores only rows 0 to 255. The drawing area ends at row 255, so no case alters the CLUTs
    // or the 15-bit texture below it.
    upload(0, 0, 1024, 256, std::vector<uint16_t>(start.begin(), start.begin() + 1024 * 256));
    // The environment must reach the GPU before it is read back below, because the decoder takes
    // offset, area, mask and window from there and not from the packet.
    for (uint32_t w : t.environment) gpu_test::gp0({w});
    GpuNativeEnvironment env{};
    gpu_native_environment_get(&env);
    GpuSemanticDraw semantic;
    // The top three bits give the primitive kind: 0x40 and 0x42 give 2, a line, which has its own
    // decoder. Polygons give 1 and rectangles 3.
    const bool line = (t.packet[0] >> 29) == 2;
    const int decoded = line ? gpu_native_line_semantic_from_gp0(t.packet.data(), t.packet.size(), &env, &semantic)
                             : gpu_native_semantic_from_gp0(t.packet.data(), int(t.packet.size()), &env, &semantic);
    ASSERT_EQ(decoded, 1);
    const SourceCommitDraw draw = to_commit(semantic);

    // Read before the packet is sent, so this is the common starting image. It also serves as the
    // texture source and as the baseline for counting changed pixels.
    std::vector<uint16_t> words = gpu_test::read_back(0, 0, 1024, 512);
    std::vector<uint32_t> pixels(words.size());
    std::vector<uint16_t> mirror = words;
    for (size_t i = 0; i < words.size(); ++i) pixels[i] = native_pixel_from_15(words[i]);
    NativeReferenceTarget target;
    native_reference_target_init(&target, pixels.data(), mirror.data(), nullptr, 1024, 512);
    auto copy = std::make_unique<NativeSourceCopy>();
    memset(copy.get(), 0, sizeof(NativeSourceCopy));
    NativeReferenceRenderer r;
    native_reference_init(&r, copy.get(), &target, words.data());
    ASSERT_TRUE(native_reference_draw(&r, &target, draw, 0));

    // The GPU gets the packet only now; sent earlier, its pixels would already be in the
    // reference's starting image.
    for (uint32_t w : t.packet) gpu_test::gp0({w});
    const std::vector<uint16_t> gpu = gpu_test::read_back(0, 0, 1024, 512);
    int differ = 0, first = -1;
    for (int i = 0; i < 1024 * 512; ++i)
      if (mirror[i] != gpu[i]) {
        if (first < 0) first = i;
        ++differ;
      }
    int changed = 0;
    for (int i = 0; i < 1024 * 512; ++i) changed += gpu[i] != words[i];
    EXPECT_EQ(differ, 0) << "of " << changed << " console pixels; first at (" << first % 1024 << ", " << first / 1024 << "): reference "
                         << std::hex << (first >= 0 ? mirror[first] : 0) << " console "
                         << (first >= 0 ? gpu[first] : 0);
    // Runs after a mismatch too, since the check above is not fatal, so a failing frame can be
    // looked at.
    write_png(t.name, mirror.data());
  }
}

}  // namespace
