// The battle producers' test set-up (see battle_fixture.h).
#include "battle_fixture.h"

#include <cmath>
#include <cstring>

#include "game/authority/proofs/motion_source.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/game_tables.h"
#include "game/producers/battle/rigid_pose.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/motion/motion_records.h"
#include "resources_fixture.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/devices/gte/gte.h"
#include "submission_fixture.h"

namespace battle_test {

// Supplies battle tests with guest tables, VRAM content, a camera and host services, and with an
// independent walk that builds terrain packets through the GTE for comparison with what the
// producers stage. Set-up resets the shared grant, installs the services and loads the camera;
// tests then change the grant or camera and compare staged draws with decoded guest packets. The
// host callbacks reach the image through one global pointer that is valid only between set-up and
// tear-down. The sine table packs sine low and cosine high with 4096 as one, so entry 1024 is
// 0x00001000.
void put_sine_table(producer_fixture::GuestImage& image) {
  for (uint32_t a = 0; a < 4096; ++a) {
    const double t = 2 * M_PI * a / 4096;
    const int16_t s = int16_t(std::lround(4096 * std::sin(t))), c = int16_t(std::lround(4096 * std::cos(t)));
    image.put32(OD_RENDER_GAME_SINE_TABLE + 4 * a, uint32_t(uint16_t(s)) | uint32_t(uint16_t(c)) << 16);
  }
}

void upload_arena_vram() {
  for (uint32_t j = 0; j < 5; ++j) {
    std::vector<uint16_t> page(64 * 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 64; ++x) {
        uint16_t w = 0;
        // Packs four 4-bit texels into a halfword, the leftmost in the low bits. The pattern steps
        // every 8 texels through four indices, and pages 0 to 3 use separate index groups: page 1
        // at texel 8, row 0 gives (1 + 0 + 1) % 4 + 4 = 6.
        for (int n = 0; n < 4; ++n) w |= uint16_t((((4 * x + n) / 8 + y / 8 + int(j)) % 4 + 4 * int(j % 4)) << (4 * n));
        page[size_t(y) * 64 + size_t(x)] = w;
      }
    producer_fixture::upload(j < 4 ? 512 + 64 * int(j) : 768, 0, 64, 256, page);
    std::vector<uint16_t> clut(16);
    for (int i = 0; i < 16; ++i) {
      // Gives 8, 12, 16, 20 for each group of four indices, so every group has the same ramp. All
      // channels stay below 32 and no entry is 0, which the GPU would draw as transparent.
      const int g = 8 + i % 4 * 4;
      clut[size_t(i)] = j < 4 ? uint16_t((g / 2 + 2 * int(j)) | g << 5 | (g / 3) << 10) : uint16_t(20 | 12 << 5 | (8 + i) << 10);
    }
    producer_fixture::upload(j < 4 ? 16 * int(j) : 0, j < 4 ? 511 : 510, 16, 1, clut);
  }
  std::vector<uint16_t> sky(320 * 240);
  for (size_t i = 0; i < sky.size(); ++i) sky[i] = uint16_t(0x4000 + (i / 320 / 16) * 0x0421);
  producer_fixture::upload(0, 0, 320, 240, sky);
  producer_fixture::gp0({0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u, 0xE6000000u, 0xE2000000u,
                         0xE1000000u});
}

// Walks the cells in the row spans held in scratchpad and returns the address of each packet
// written. The caller must have loaded the GTE camera and the tables, and packets needs 32 bytes
// for every visible triangle.
std::vector<uint32_t> guest_terrain_walk(producer_fixture::GuestImage& image, uint32_t heights, uint32_t packets,
                                         int32_t x0, int32_t z0, uint32_t colour) {
  PsxCpuContext& cpu = image.context();
  std::vector<uint32_t> out;
  uint32_t packet = packets;
  // Stops at 126 because each cell also reads row r + 1 of the 128 x 128 grid.
  for (uint32_t r = 0; r < 127; ++r) {
    const uint8_t start = image.get8(0x1F800080u + r), end = image.get8(0x1F800000u + r);
    if (start == 0xFF || start >= end) continue;
    for (uint32_t c = start; c < end; ++c) {
      const uint32_t cc[4] = {c, c + 1, c + 1, c}, rr[4] = {r, r + 1, r, r + 1};
      const uint32_t attributes = image.get32(heights + 4 * (128 * r + c)) >> 16, set = attributes & 3;
      const uint32_t texture = image.get32(0x1F800140u + 4 * (attributes >> 2 & 3));
      const uint8_t tri[2][3] = {{0, 1, 2}, {0, 3, 1}}, uvc[2][3] = {{0, 3, 1}, {0, 2, 3}};
      for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 3; ++i) {
          const uint32_t k = tri[t][i];
          const int16_t height = int16_t(image.get32(heights + 4 * (128 * rr[k] + cc[k])));
          gte_write_data(&cpu, 2 * i, uint32_t(uint16_t(256 * cc[k] - x0)) | uint32_t(uint16_t(height)) << 16);
          gte_write_data(&cpu, 2 * i + 1, uint32_t(uint16_t(256 * rr[k] - z0)));
        }
        gte_execute(&cpu, 0x00280030u);  // RTPT
        gte_execute(&cpu, 0x01400006u);  // NCLIP
        // A triangle facing away or without area takes no packet space, so the packets stay
        // contiguous.
        if (int32_t(cpu.gte_data[24]) <= 0) continue;
        image.put32(packet, 0x07000000u);
        image.put32(packet + 4, colour);
        for (int i = 0; i < 3; ++i) {
          const uint32_t uv = (image.get16(0x1F800120u + 2 * (4 * set + uvc[t][i])) | (attributes & 0xF0F0u)) & 0xFFFF;
          image.put32(packet + 8 + 8 * i, cpu.gte_data[12 + i]);
          image.put32(packet + 12 + 8 * i, uv | (i == 0 ? texture & 0xFFFF0000u : i == 1 ? texture << 16 : 0u));
        }
        out.push_back(packet);
        packet += 32;
      }
    }
  }
  return out;
}

namespace {

// Not owned. The host services are plain function pointers without a context argument, so they
// find the image here; without one, reads give 0.
producer_fixture::GuestImage* g_image = nullptr;

uint64_t frame_counter() { return grant().frame; }
// The guest image, and the mods' GPU-DMA memory from physical 8 MiB on
// (where the draw-distance block's packets are built).
uint32_t read_word(uint32_t address) {
  // The mask drops the segment bits, so 0x80800000 and 0x00800000 both count as 8 MiB.
  if ((address & 0x1FFFFFFFu) >= 0x800000u) {
    const uint8_t* host = psx_mod_gpu_dma_host(address, 4);
    uint32_t w = 0;
    if (host) std::memcpy(&w, host, 4);
    return w;
  }
  return g_image ? g_image->get32(address) : 0;
}
bool text_ok(uint32_t) { return true; }
// The scene mode the test set; no answer for 0.
bool scene_mode_of(uint32_t* out) {
  if (!grant().scene_mode) return false;
  *out = grant().scene_mode;
  return true;
}

}  // namespace

Grant& grant() {
  static Grant g;
  return g;
}

void BattleTest::SetUp() {
  motion_test::MotionRecords::SetUp();
  grant() = Grant{};
  g_image = &image;
  submission_test::install_fake_services();
  od_render_submission_set_native_work_mode(true);
  const od_render_host_services host = {frame_counter, read_word, scene_mode_of, text_ok, nullptr};
  ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
  od_render_rigid_pose_reset();
  camera();
}

void BattleTest::TearDown() {
  od_render_submission_set_native_work_mode(false);
  od_render_submission_reset();
  od_render_submission_configure(nullptr);
  g_image = nullptr;
  motion_test::MotionRecords::TearDown();
}

// Loads a rotation about the vertical axis, with 4096 as one, into the packed GTE registers. At 90
// degrees the cosine is 0 and the sine 4096. The screen centre (160, 120) is 16.16 fixed point,
// hence the shifts.
void BattleTest::camera(const Camera& c) {
  PsxCpuContext& cpu = image.context();
  const double a = c.degrees * M_PI / 180;
  const int16_t cs = int16_t(std::lround(std::cos(a) * 4096)), sn = int16_t(std::lround(std::sin(a) * 4096));
  auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
  // Rows (c 0 s), (0 1 0), (-s 0 c).
  gte_write_ctrl(&cpu, 0, pair(cs, 0));
  gte_write_ctrl(&cpu, 1, pair(sn, 0));
  gte_write_ctrl(&cpu, 2, pair(4096, 0));
  gte_write_ctrl(&cpu, 3, pair(int16_t(-sn), 0));
  gte_write_ctrl(&cpu, 4, uint32_t(uint16_t(cs)));
  gte_write_ctrl(&cpu, 5, uint32_t(c.tx));
  gte_write_ctrl(&cpu, 6, uint32_t(c.ty));
  gte_write_ctrl(&cpu, 7, uint32_t(c.tz));
  gte_write_ctrl(&cpu, 24, 160u << 16);
  gte_write_ctrl(&cpu, 25, 120u << 16);
  gte_write_ctrl(&cpu, 26, 300);
}

GuestShadowProjection BattleTest::projection() {
  GuestShadowProjection p{};
  od_render_runtime_capture_shadow_projection(&image.context(), &p);
  return p;
}

uint32_t BattleTest::guest_sxy(const Host3dVertex& v, uint32_t* sz) {
  PsxCpuContext& cpu = image.context();
  gte_write_data(&cpu, 0, uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
  gte_write_data(&cpu, 1, uint32_t(uint16_t(v.z)));
  gte_execute(&cpu, 0x00080001u);  // RTPS
  if (sz) *sz = cpu.gte_data[19];
  return cpu.gte_data[14];
}

// Starts at 1 to leave out the tag word, so words counts the tag and 8 returns 7.
std::vector<uint32_t> BattleTest::packet_words(uint32_t packet, uint32_t words) {
  std::vector<uint32_t> out;
  for (uint32_t i = 1; i < words; ++i) out.push_back(image.get32(packet + 4 * i));
  return out;
}

bool BattleTest::staged(uint32_t packet, GpuSemanticDraw* out) {
  uint8_t retired = 0;
  // Draws are keyed by the physical address of the command word, one word after the tag:
  // 0x80100000 is looked up as 0x00100004.
  return od_render_submission_command_draw_find((packet & 0x1FFFFFFFu) + 4, out, &retired);
}

void BattleTest::expect_decoded(uint32_t packet, uint32_t words) {
  GpuSemanticDraw draw{}, decoded{};
  ASSERT_TRUE(staged(packet, &draw)) << std::hex << packet;
  ASSERT_TRUE(producer_fixture::decode_guest_packet(packet_words(packet, words), &decoded)) << std::hex << packet;
  EXPECT_EQ(producer_fixture::semantic_difference(draw, decoded), "") << std::hex << packet;
}

}  // namespace battle_test

// The facade's motion grant.
extern "C" bool __wrap_psx_od_render_motion_source(uint32_t, OdRenderMotionSource* out) {
  battle_test::Grant& g = battle_test::grant();
  if (!out || !g.granted) return false;
  const MotionScope s = motion_test::scope(g.frame);
  *out = OdRenderMotionSource{g.ambient ? resources_test::ambient() : s.capability, s.words[0], s.words[1], s.words[2],
                              s.words[3], 0};
  return true;
}
