// The world map's picture scene (see world_scene.h).
#include "world_scene.h"

#include <cmath>
#include <cstring>

#include "game/native_render/bridge/native_stream.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_submit.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"

namespace world_scene {
namespace {

uint16_t rgb15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }

// The CLUT of fog band row `row` (0 near, 15 far) of a set: land greens
// and browns, or the water's blues, darkening with distance.
void clut(std::vector<uint16_t>& v, int set, int row) {
  const int y = 480 + 16 * set + row;
  for (int i = 0; i < 16; ++i) {
    const int light = 31 - row;  // 16..31
    const int r = set ? 2 + i / 4 : 6 + (i % 5) * 3, g = set ? 8 + i / 2 : 10 + i, b = set ? 16 + i / 2 : 3 + i / 3;
    v[size_t(y) * 1024 + size_t(i)] = rgb15(1 + r * light / 31, 1 + g * light / 31, 1 + b * light / 31);
  }
}

// 4-bit page s: 16 x 16 blocks of 16 x 16 texels, each block a pattern of
// its own, a lighter rim at the block's edge.
void page(std::vector<uint16_t>& v, int s) {
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = 4 * x + n, bu = u >> 4, bv = y >> 4;
        const bool rim = (u & 15) == 0 || (y & 15) == 0;
        const int index = rim ? 15 : 1 + ((u / (2 + (bu + s) % 3) + y / (2 + bv % 3) + bu * bv + s) % 12);
        w |= uint16_t(index << (4 * n));
      }
      v[size_t(256 + y) * 1024 + size_t(512 + 64 * s + x)] = w;
    }
}

}  // namespace

world_fixture::Frame terrain_frame() {
  world_fixture::Frame f;
  f.h = 192;
  f.second.translation[2] = 2400;
  // The window's far row lies above the screen, yet its triangles pass
  // the routine's culling (a corner above the top counts as on screen):
  // left present they would spend the 2,046 before the near rows.
  for (int w = 0; w < 5; ++w) f.presence[w] = -1;
  f.column_phase = 300;
  f.row_phase = 900;
  f.vertex = [](uint32_t index, uint32_t q, uint32_t c, uint32_t r) {
    // World position of the corner in cells across the map, for the hills.
    const double x = double((index % 9) * 16 + (q & 1) * 8 + c), z = double((index / 9) * 16 + (q >> 1) * 8 + r);
    const int height = int(std::lround(6 * std::sin(x / 5.0) + 5 * std::cos(z / 7.0)));
    const bool water = index == 31;
    uint32_t word = uint32_t(uint8_t(int8_t(water ? 0 : height)));
    word |= (index % 4) << 8;                        // texture page
    word |= water ? 0x1800u : 0;                     // water, the second CLUT set
    word |= ((c * 3 + r) % 4) << 13;                 // UV orientation
    word |= (c + r) % 2 ? 0x8000u : 0;               // split
    word |= ((c % 4) + 4 * (index % 4)) << 16;       // u block
    word |= ((r % 4) + 4 * (q % 4)) << 20;           // v block
    return word;
  };
  return f;
}

std::vector<uint16_t> vram() {
  std::vector<uint16_t> v(1024 * 512, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) v[size_t(y) * 1024 + size_t(x)] = kMarker;
  for (int s = 0; s < 8; ++s) page(v, s);
  for (int set = 0; set < 2; ++set)
    for (int row = 0; row < 16; ++row) clut(v, set, row);
  return v;
}

std::vector<uint16_t> element_vram() {
  std::vector<uint16_t> v = vram();
  for (int y = 256; y < 512; ++y)
    for (int x = 896; x < 960; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) w |= uint16_t((1 + ((4 * x + n + y / 4) % 15)) << (4 * n));
      v[size_t(y) * 1024 + size_t(x)] = w;
    }
  for (int y = 510; y < 512; ++y)
    for (int x = 256; x < 304; ++x) {
      const int i = x % 16;
      v[size_t(y) * 1024 + size_t(x)] = rgb15(12 + i, 10 + i, 4 + i / 2);
    }
  // The clouds: soft rings of indices 1 to 15 over whites and pale blues.
  for (int y = 256; y < 512; ++y)
    for (int x = 960; x < 1024; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) {
        const int u = 4 * (x - 960) + n, t = y - 256;
        w |= uint16_t((1 + ((u / 6 + t / 5 + (u * t) / 97) % 15)) << (4 * n));
      }
      v[size_t(y) * 1024 + size_t(x)] = w;
    }
  for (int i = 0; i < 16; ++i) v[510 * 1024 + 304 + size_t(i)] = rgb15(22 + i / 2, 23 + i / 2, 27 + i / 4);
  // A tree at u 0 to 31, v 64 to 111: a round crown over a trunk, index 0
  // (transparent) around them.
  for (int t = 0; t < 48; ++t)
    for (int u = 0; u < 32; ++u) {
      const int dx = 2 * u - 31, dy = 2 * t - 38;
      const bool crown = t < 38 && dx * dx + dy * dy < 31 * 31;
      const bool trunk = t >= 34 && u >= 13 && u <= 18;
      const int index = trunk ? 1 : crown ? 2 + (u / 3 + t / 4 + (u * t) / 23) % 14 : 0;
      uint16_t& w = v[size_t(256 + 64 + t) * 1024 + 896 + size_t(u / 4)];
      w = uint16_t((w & ~(0xF << (4 * (u % 4)))) | index << (4 * (u % 4)));
    }
  // The trees' fade CLUTs: entry 0 transparent, a brown trunk and greens,
  // darker with depth.
  for (int k = 0; k < 16; ++k)
    for (int i = 0; i < 16; ++i) {
      const int light = 31 - k;
      const int r = i == 1 ? 14 : 3 + i / 3, g = i == 1 ? 9 : 12 + i, b = i == 1 ? 4 : 2 + i / 4;
      v[size_t(496 + k) * 1024 + 240 + size_t(i)] =
          i ? rgb15(1 + r * light / 31, 1 + g * light / 31, 1 + b * light / 31) : 0;
    }
  return v;
}

void place_trees(world_fixture::TreeScene& s) {
  s.show(0, 0, 1);
  // Bases 150 units below the eye: on the lower screen, nearer ones lower.
  const int32_t row[][2] = {{-380, 700},  {-420, 1300}, {-300, 800}, {-160, 1500}, {-60, 1000}, {60, 650},
                            {180, 1250}, {300, 900},   {420, 1450}, {330, 700},  {640, 1100}, {0, 1800}};
  for (const auto& t : row) s.groups[1].push_back(s.ahead(t[0], t[1], 150));
}

void place_clouds(world_fixture::CloudScene& s) {
  const int32_t at[][3] = {{0, -380, 1400}, {-330, -300, 1000}, {380, -420, 1800}, {-560, -460, 2300},
                           {520, -300, 1150}, {-120, -500, 2600}};
  for (uint32_t i = 0; i < sizeof at / sizeof at[0]; ++i) s.place(3 + 4 * i, at[i][0], at[i][1], at[i][2]);
}

void place_minimap(world_fixture::MinimapScene& s) {
  s.old_entry = 0x00FFFFFFu;  // entry 0 ends the list
  s.marker_mask = (1u << 2) | (1u << 9) | (1u << 25);
  s.markers[2][0] = 20, s.markers[2][1] = 70;
  s.markers[9][0] = 80, s.markers[9][1] = 30;
  s.markers[25][0] = 12600, s.markers[25][1] = 17050;  // world units
}

void place_sky(world_fixture::SkyScene& s) { s.ofy_word = 40; }

void place_horizon(world_fixture::HorizonScene& s) { s.ofy = 175 << 16; }

// The effect's texture moved off the display, to the page the horizon and
// the shadows sample.
void place_effects(world_fixture::EffectsScene& s) {
  for (auto& e : s.effects) e.page = kElementPage;
}

void place_shadows(world_fixture::ShadowScene& s) {
  s.camera_z = 16000 * 4096;
  s.entities = {{-300, 0, 15000}, {0, 0, 15000}, {300, 0, 15000}, {-150, 0, 14000}, {150, 0, 14000}};
}

void upload(const std::vector<uint16_t>& v) {
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(0);
  gpu_write_gp0(512u << 16 | 1024u);
  for (size_t i = 0; i + 1 < v.size(); i += 2) gpu_write_gp0(uint32_t(v[i]) | uint32_t(v[i + 1]) << 16);
  for (uint32_t w : {0xE1000000u, 0xE2000000u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u,
                     0xE6000000u})
    gpu_write_gp0(w);
}

void send_list(uint32_t last_entry) {
  psx_write_word(dma_frame::kMadr2, last_entry & 0x1FFFFFu);
  psx_write_word(dma_frame::kBcr2, 0);
  psx_write_word(dma_frame::kChcr2, dma_frame::kListFromRam);
  dma_advance(20000);
}

void guest_replay_begin(const std::vector<uint16_t>& start) {
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
  gpu_native_packet_stream_reset();
  gpu_test::use_software();
  gpu_init();
  upload(start);
}

void guest_replay_element(const std::vector<uint8_t>& ram, uint32_t last_entry) {
  std::memcpy(g_psx_ram, ram.data(), ram.size());
  send_list(last_entry);
}

std::vector<uint16_t> guest_replay_vram() {
  const uint16_t* v = gpu_get_vram_ptr();
  return std::vector<uint16_t>(v, v + 1024 * 512);
}

}  // namespace world_scene
