// The sky, horizon and effects scenes (see element_scenes.h).
#include "element_scenes.h"

#include "game/world_map/sky/sky_layout.h"
#include "runtime/core/memory.h"
#include "world_fixture.h"

namespace element_scenes {
namespace {

// A camera matrix with no rotation, `depth` ahead.
void ahead(uint32_t address, uint32_t depth) {
  const uint32_t words[8] = {0x1000, 0, 0x1000, 0, 0x1000, 0, 0, depth};
  for (uint32_t i = 0; i < 8; ++i) world_fixture::write32(address + 4 * i, words[i]);
}
void vertex(uint32_t address, int16_t x, int16_t y, int16_t z) {
  world_fixture::write32(address, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
  world_fixture::write32(address + 4, uint16_t(z));
}
// The ordering table as the game clears it, its first entry ending the list;
// the work record names it.
void ordering_table(uint32_t entries) {
  world_fixture::write32(0x8009BE3Cu, kWork);
  world_fixture::write32(kWork + 112, kTable);
  world_fixture::write32(kTable, 0x00FFFFFFu);
  for (uint32_t i = 1; i < entries; ++i) world_fixture::write32(kTable + 4 * i, (kTable + 4 * (i - 1)) & 0xFFFFFF);
}
PsxCpuContext bus_context(uint32_t ra) {
  PsxCpuContext ctx{};
  ctx.gpr[29] = kSp;
  ctx.gpr[31] = ra;
  ctx.gte_ctrl[24] = 160u << 16;
  ctx.gte_ctrl[25] = 120u << 16;
  ctx.gte_ctrl[26] = 256;
  ctx.load32 = psx_read_word;
  ctx.load16 = psx_read_half;
  ctx.load8 = psx_read_byte;
  ctx.store32 = psx_write_word;
  ctx.store16 = psx_write_half;
  ctx.store8 = psx_write_byte;
  return ctx;
}

}  // namespace

// Four stacked G4 quads 200 wide, 1,000 ahead: ordering index 250.
PsxCpuContext sky_scene() {
  ahead(0x8009C808u, 1000);
  world_fixture::write16(0x8009BD3Au, 0);
  world_fixture::write32(0x800523F0u, 0x10000000u);  // cos 4096, sin 0
  world_fixture::write32(0x8009BE0Cu, 120);
  world_fixture::write32(0x8009BCDCu, 256);
  ordering_table(256);
  for (uint32_t q = 0; q < 4; ++q) {
    for (uint32_t i = 0; i < 4; ++i)
      vertex(0x8009A280u + 8 * (4 * q + i), i & 1 ? 100 : -100, int16_t(-100 + 50 * q + (i < 2 ? 0 : 50)), 0);
    const uint32_t packet = 0x8009D194u + 72 * q;
    // The gouraud colours as the game fills them: top for corners 0 and 1.
    world_fixture::write32(packet, 0x08FFFFFFu);
    for (uint32_t c = 0; c < 4; ++c) {
      const world_sky::Rgb& rgb = world_sky::kQuadColours[q][c < 2 ? 0 : 1];
      world_fixture::write32(packet + 4 + 8 * c, (c == 0 ? 0x38000000u : 0u) | uint32_t(rgb.b) << 16 |
                                                      uint32_t(rgb.g) << 8 | rgb.r);
    }
  }
  return bus_context(0x80071B60u);
}

// The two horizon quads 4,032 ahead, heading 0x0205; their drawing-mode
// packets as the game sets them; ordering index 1,008.
PsxCpuContext horizon_scene() {
  static const int16_t kVertices[8][2] = {{-4096, -896}, {0, -896}, {-4096, -640}, {0, -640},
                                          {0, -896},     {4096, -896}, {0, -640},  {4096, -640}};
  ahead(0x8009C808u, 0);
  world_fixture::write16(0x8009BD3Au, 0x0205);
  world_fixture::write32(0x800523F0u + 4 * 0x205, 0x10000000u);
  ordering_table(1024);
  for (uint32_t v = 0; v < 8; ++v) vertex(0x8009A300u + 8 * v, kVertices[v][0], kVertices[v][1], 4032);
  world_fixture::write32(0x8009C744u, 0x09FFFFFFu);
  world_fixture::write32(0x8009C794u, 0x09FFFFFFu);
  const uint32_t modes[2][2] = {{0x8009D3D8u, 0xE2000010u}, {0x8009D3E4u, 0xE2000000u}};
  for (const auto& m : modes) {
    world_fixture::write32(m[0], 0x02FFFFFFu);
    world_fixture::write32(m[0] + 4, m[1]);
    world_fixture::write32(m[0] + 8, 0);
  }
  return bus_context(0x80071B58u);
}

// Two effects 1,000 ahead on a 16-cell map: one in view, one far right of
// it (a temporal candidate).
PsxCpuContext effects_scene() {
  world_fixture::write32(0x8009BDF4u, kArray);
  ahead(0x8009C808u, 1000);
  ahead(0x8009A180u, 0);
  world_fixture::write32(0x8009D160u, 16);
  world_fixture::write32(0x8009D2B4u, 16);
  world_fixture::write32(0x8009BE1Cu, kBase);
  ordering_table(192);
  const int16_t corners[4][2] = {{-8, -8}, {8, -8}, {-8, 8}, {8, 8}};
  for (uint32_t i = 0; i < 4; ++i) {
    world_fixture::write32(0x8009B040u + 8 * (4 + i),
                           uint32_t(uint16_t(corners[i][0])) | uint32_t(uint16_t(corners[i][1])) << 16);
    world_fixture::write16(0x8009AFF0u + 2 * (4 + i), uint16_t((i & 1 ? 16 : 0) | (i & 2 ? 16 : 0) << 8));
  }
  for (uint32_t j = 0; j < 8; ++j) world_fixture::write32(kBase + 40 * j, 0x09FFFFFFu);
  const int32_t xs[2] = {0, 800};
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const uint32_t r = kArray + 76 * slot;
    world_fixture::write16(r + 6, 1);
    world_fixture::write32(r + 8, uint32_t(xs[slot]) << 12);
    world_fixture::write32(r + 24, 100);
    world_fixture::write32(r + 56, 0x10001000u);
    world_fixture::write32(r + 64, 0x00405060u);
    world_fixture::write16(r + 72, 0x0020);
  }
  return bus_context(0x80071AA8u);
}

}  // namespace element_scenes
