// The world-map fixture (see world_fixture.h).
#include "world_fixture.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/clouds/clouds_internal.h"
#include "game/world_map/models/world_models_layout.h"
#include "game/world_map/sky/sky_layout.h"
#include "game/world_map/world_readers.h"
#include "runtime/core/memory/memory.h"
#include "../../runtime/devices/zero_bios.h"

namespace world_fixture {
namespace {

// One journal for all scenes, in the order of the stores. Only stores made through a context's
// callbacks enter it; what the fixture writes itself does not.
std::vector<Store> g_journal;

// The entry is the address, the value and the width in bytes, and the store still reaches guest
// memory, so later loads see it.
void journal32(uint32_t a, uint32_t v) {
  g_journal.push_back({a, v, 4});
  psx_write_word(a, v);
}
void journal16(uint32_t a, uint16_t v) {
  g_journal.push_back({a, v, 2});
  psx_write_half(a, v);
}
void journal8(uint32_t a, uint8_t v) {
  g_journal.push_back({a, v, 1});
  psx_write_byte(a, v);
}

// The context at a routine's entry, its stores journalled.
void entry_context(PsxCpuContext& ctx, uint32_t sp, uint32_t ra, int32_t ofx, int32_t ofy, uint16_t h) {
  // Clearing comes first, so a scene must set its argument registers after this call or lose them.
  // Registers 29 and 31 are the stack pointer and the return address.
  std::memset(&ctx, 0, sizeof ctx);
  ctx.gpr[29] = sp;
  ctx.gpr[31] = ra;
  // GTE control registers 24 and 25 hold the screen offset in 16.16 fixed point, so 160 << 16 puts
  // the centre at pixel 160. Register 26 is the projection distance.
  ctx.gte_ctrl[24] = uint32_t(ofx);
  ctx.gte_ctrl[25] = uint32_t(ofy);
  ctx.gte_ctrl[26] = h;
  // Loads go straight to memory and leave no trace; only the three store widths are journalled.
  ctx.load32 = psx_read_word;
  ctx.load16 = psx_read_half;
  ctx.load8 = psx_read_byte;
  ctx.store32 = journal32;
  ctx.store16 = journal16;
  ctx.store8 = journal8;
  // Each entry starts with an empty journal, so a test that compares two runs must copy the first
  // one's journal before it writes the scene again.
  g_journal.clear();
}

// The matrix is copied as its 32 bytes: nine halfwords of rotation, a halfword of padding, then
// three translation words from byte 20, the layout ModelScene::matrix writes by hand.
void write_matrix(uint32_t address, const Host3dMatrix& m) {
  uint32_t words[8];
  std::memcpy(words, &m, sizeof words);
  for (uint32_t i = 0; i < 8; ++i) psx_write_word(address + 4 * i, words[i]);
}
// Going through uint16_t keeps a negative x from spreading its sign into y's half: x -8 and y -16
// pack to 0xFFF0FFF8.
void write_vertex(uint32_t address, const GuestVertex& v) {
  psx_write_word(address, uint32_t(uint16_t(v.x)) | uint32_t(uint16_t(v.y)) << 16);
  psx_write_word(address + 4, uint16_t(v.z));
}
// The ordering table as the game clears it, its first entry ending the
// list, named by the frame record.
void write_ordering_table(uint32_t frame_record, uint32_t ot_base, uint32_t entries) {
  // The frame record is found through a global word and names the table at offset 112. Links run
  // from entry i to entry i - 1, so a walk starts at the highest entry. The top byte stays zero:
  // an empty entry sends no words.
  psx_write_word(0x8009BE3Cu, frame_record);
  psx_write_word(frame_record + 112, ot_base);
  psx_write_word(ot_base, 0x00FFFFFFu);
  for (uint32_t i = 1; i < entries; ++i) psx_write_word(ot_base + 4 * i, (ot_base + 4 * (i - 1)) & 0xFFFFFF);
}

}  // namespace

// Call it before a scene's write(), since the scenes write only the addresses they use and leave
// the rest of memory as it was.
void reset_memory() {
  memory_init(zero_bios_path().c_str());
  g_journal.clear();
}

// A reference to the live journal, which the next entry_context or reset_memory empties.
std::vector<Store>& journal() { return g_journal; }
uint32_t read32(uint32_t a) { return psx_read_word(a); }
uint16_t read16(uint32_t a) { return psx_read_half(a); }
uint8_t read8(uint32_t a) { return psx_read_byte(a); }
// Writes from a test or a scene go around the journal, so preparing memory never looks like a
// store of the routine.
void write32(uint32_t a, uint32_t v) { psx_write_word(a, v); }
void write16(uint32_t a, uint16_t v) { psx_write_half(a, v); }

Frame::Frame() {
  // Rotations have 12 fractional bits, so 4096 is 1.0 and this is the identity.
  for (int i = 0; i < 3; ++i) first.rotation[i][i] = 4096;
  // Camera x = world x, camera y = -world z, depth = 1024 - height.
  second.rotation[0][0] = 4096;
  second.rotation[1][2] = -4096;
  second.rotation[2][1] = -4096;
  second.translation[2] = 1024;
  // A presence word of zero marks a window tile as shown, so all 25 are. TreeScene keeps 0xFFFF in
  // the same guest words until show() clears one.
  for (int w = 0; w < 25; ++w) {
    presence[w] = 0;
    for (int q = 0; q < 4; ++q) quadrants[w][q] = 0;
  }
  // Map position i uses tile i, so the index that the vertex callback receives is also the
  // position on the 9 x 9 map.
  for (int i = 0; i < 81; ++i) tile_index[i] = uint16_t(i);
  vertex = [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0u; };
  // Fog bands: CLUTs at (x 0, y 480 + band), second set at y 496 + band.
  for (int i = 0; i < 32; ++i) {
    // A CLUT word is y << 6 with x / 16 in the low bits. Neighbouring entries share a band: i = 5
    // gives band 2, row 482, word 0x7880.
    cluts[i] = uint16_t((480 + (i >> 1)) << 6);
    cluts[32 + i] = uint16_t((496 + (i >> 1)) << 6);
  }
  // 4-bit pages at x 512 + 64 s, y 256.
  for (int s = 0; s < 8; ++s) pages[s] = uint16_t(0x10 | (8 + (s & 7)));
}

// Lays out all the guest memory the terrain routine reads, then builds the context. Members
// changed afterwards have no effect until the next write().
void Frame::write() {
  write32(0x8009BE28u, camera_x);
  write32(0x8009BE30u, camera_z);
  write32(0x8009BE3Cu, work);
  write32(work + 112, ot_base);
  write32(work + 116, packet_base);
  uint32_t words[8];
  std::memcpy(words, &first, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009C808u + 4 * i, words[i]);
  std::memcpy(words, &second, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009D534u + 4 * i, words[i]);
  write32(0x8009C5BCu, column_phase);
  write32(0x8009C618u, row_phase);
  write32(0x8009D7CCu, fog_mode);
  write16(0x8009C838u, window_column);
  write16(0x8009C83Cu, window_row);
  for (int i = 0; i < 64; ++i) write16(0x8009CCB4u + 2 * i, cluts[i]);
  for (int i = 0; i < 7; ++i) write16(0x8009CD54u + 2 * i, pages[i]);
  // The eighth page word lives in the scratchpad, apart from the seven in main RAM.
  write16(0x1F800316u, pages[7]);
  // The sine table, 4096 = 1.0, sign-extended into words.
  for (int i = 0; i < 4096; ++i)
    write32(0x800523F0u + 4 * i, uint32_t(int32_t(std::lround(4096.0 * std::sin(i * 2.0 * M_PI / 4096.0)))));
  for (int i = 0; i < 81; ++i) write16(0x8009D570u + 2 * i, tile_index[i]);
  for (int w = 0; w < 25; ++w) {
    write16(0x8009D618u + 2 * w, uint16_t(presence[w]));
    // Each tile has four quadrant halfwords, 8 bytes in all.
    for (int q = 0; q < 4; ++q) write16(0x8009D650u + 8 * w + 2 * q, quadrants[w][q]);
  }
  for (uint32_t index = 0; index < 81; ++index) {
    // A tile is four quadrants of 9 x 9 vertex words, 324 bytes each. Quadrant 1, row 2, column 3
    // lies at 324 + 4 * 21 = 408. The vertex callback takes the column before the row.
    write32(0x8009C184u + 4 * index, tile_address(index));
    for (uint32_t q = 0; q < 4; ++q)
      for (uint32_t r = 0; r < 9; ++r)
        for (uint32_t c = 0; c < 9; ++c)
          write32(tile_address(index) + 324 * q + 4 * (r * 9 + c), vertex(index, q, c, r));
  }
  // The ordering table as the game clears it: each entry links to the one
  // before it, the first ends the list.
  write32(ot_base, 0x00FFFFFFu);
  // The 240 entries fix where the list is sent from: TerrainRoad::send starts at entry 239, and a
  // change here has to be made there too.
  for (uint32_t i = 1; i < 240; ++i) write32(ot_base + 4 * i, (ot_base + 4 * (i - 1)) & 0xFFFFFF);
  // Packets as the game prepares them: code and colour, a marker in the
  // last word's high half.
  for (uint32_t i = 0; i < 2047; ++i) {
    // A packet takes 32 bytes: the tag, which is not written here, and seven words of a textured
    // triangle. The marker shows whether a store to the last word kept its high half.
    write32(packet_base + 32 * i + 4, 0x24808080u);
    write32(packet_base + 32 * i + 28, 0x5A5A0000u);
  }
  // Starting at zero lets a test tell that a refused cutover wrote no packet count.
  write32(0x8009D7DCu, 0);
  write32(sp + 52, 0);

  entry_context(ctx, sp, ra, ofx, ofy, h);
  // The routine's three arguments, in registers 4 to 6. They follow entry_context, which clears
  // the register file.
  ctx.gpr[4] = ot_base;
  ctx.gpr[5] = packet_base;
  ctx.gpr[6] = 0x8009BE28u;
}

// The camera is turned 45 degrees about the x axis: 2896 is 4096 times the cosine of 45 degrees,
// rounded.
ShadowScene::ShadowScene() {
  camera.rotation[0][0] = 4096;
  camera.rotation[1][1] = 2896;
  camera.rotation[1][2] = 2896;
  camera.rotation[2][1] = -2896;
  camera.rotation[2][2] = 2896;
  camera.translation[1] = -600;
  for (int i = 0; i < 3; ++i) auxiliary.rotation[i][i] = 4096;
  height = [](uint32_t, uint32_t, uint32_t, uint32_t) { return uint8_t(0); };
  flags = [](uint32_t, uint32_t, uint32_t, uint32_t) { return uint8_t(0x80); };
}

void ShadowScene::write() {
  // 0xFFFFFFFF means no override. Any other value makes the count word disagree with the entity
  // list, while at most 16 queue records are written whatever the count says.
  const uint32_t count = count_override != 0xFFFFFFFFu ? count_override : uint32_t(entities.size());
  write32(0x8009BE38u, count);
  write32(0x8009D30Cu, queue);
  for (size_t i = 0; i < entities.size() && i < 16; ++i) {
    // A queue record is 8 bytes: x in the low half and z in the high half of the first word, the
    // kind in the second.
    write32(queue + 8 * uint32_t(i), uint32_t(uint16_t(entities[i].x)) | uint32_t(uint16_t(entities[i].z)) << 16);
    write32(queue + 8 * uint32_t(i) + 4, entities[i].kind);
  }
  uint32_t words[8];
  std::memcpy(words, &camera, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009C808u + 4 * i, words[i]);
  std::memcpy(words, &auxiliary, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009A180u + 4 * i, words[i]);
  write32(0x8009BE28u, uint32_t(camera_x));
  write32(0x8009BE30u, uint32_t(camera_z));
  write32(0x8009D160u, grid_width);
  const uint32_t coefficients[4] = {0x8009B244u, 0x8009B24Cu, 0x8009B254u, 0x8009B25Cu};
  for (int i = 0; i < 4; ++i) write32(coefficients[i], uint32_t(k[i]));
  write16(0x8006EE66u, heading);
  // Sine in the low half, cosine in the high half.
  for (int i = 0; i < 4096; ++i) {
    // Each word carries both values. Entry 1024 is 0x00001000, sine 1.0 and cosine 0; entry 2048
    // is 0xF0000000, sine 0 and cosine -1.0. Frame::write fills the same addresses with
    // sign-extended sines alone, so the tables cannot be shared.
    const double a = i * 2.0 * M_PI / 4096.0;
    const uint16_t sine = uint16_t(int16_t(std::lround(4096.0 * std::sin(a))));
    const uint16_t cosine = uint16_t(int16_t(std::lround(4096.0 * std::cos(a))));
    write32(0x800523F0u + 4 * i, uint32_t(cosine) << 16 | sine);
  }
  for (uint32_t cell = 0; cell < 256; ++cell) {
    write32(0x8009C184u + 4 * cell, cell_address(cell));
    for (uint32_t b = 0; b < 4; ++b)
      for (uint32_t z = 0; z < 9; ++z)
        for (uint32_t x = 0; x < 9; ++x) {
          // A cell is four blocks of 81 vertices, 4 bytes each. Byte 0 is the height and byte 1
          // the flags; the other two are left alone. Block 1, z 2, x 3 is vertex 102, at byte 408.
          const uint32_t v = cell_address(cell) + 4 * (81 * b + 9 * z + x);
          psx_write_byte(v, height(cell, b, x, z));
          psx_write_byte(v + 1, flags(cell, b, x, z));
        }
  }
  // The buffer word selects which of the two packet arrays the frame uses; both are filled below,
  // so either choice finds prepared slots.
  write32(0x8009D7F0u, buffer);
  write32(0x8009BE14u, packets[0]);
  write32(0x8009BE18u, packets[1]);
  write32(0x8009BE3Cu, frame_record);
  write32(frame_record + 112, ot_base);
  write32(ot_base, 0x00FFFFFFu);
  for (uint32_t i = 1; i < 256; ++i) write32(ot_base + 4 * i, (ot_base + 4 * (i - 1)) & 0xFFFFFF);
  // The slots as the game fills them once; the XY words hold a marker.
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t a = packets[b] + 40 * i;
      // A tag length of 9 makes the slot 40 bytes. The link part is a marker that a real link
      // replaces.
      write32(a, 0x09000000u | 0x00ABCDEFu);
      write32(a + 4, 0x2E484040u);
      write32(a + 12, 0x7F92F080u);
      write32(a + 20, 0x001EF08Fu);
      write32(a + 28, 0x0000FF80u);
      write32(a + 36, 0x0000FF8Fu);
      // The marker names its slot and corner: slot 5, corner 2 holds 0x5A5A0052. Both buffers get
      // the same markers, so the address has to tell them apart.
      for (uint32_t k2 = 0; k2 < 4; ++k2) write32(a + 8 + 8 * k2, 0x5A5A0000u | (i << 4) | k2);
    }

  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// All 25 window tiles start hidden, at 0xFFFF, and each map position starts at group 0. The
// palettes are 16 CLUTs, one per row, from (240, 496) down to row 511.
TreeScene::TreeScene() {
  for (int i = 0; i < 3; ++i) camera.rotation[i][i] = auxiliary.rotation[i][i] = 4096;
  for (uint16_t& g : grid) g = 0;
  for (uint16_t& w : window) w = 0xFFFF;
  for (int k = 0; k < 16; ++k) palettes[k] = uint16_t(0x7C0F + 64 * k);
}

// Uses row and column as they stand now, so set the window's origin before calling. With row 2 and
// column 3, show(1, 4, g) clears window[9] and sets grid[34]. Nothing checks the range: row +
// window_row and column + window_column must stay below 9.
void TreeScene::show(uint32_t window_row, uint32_t window_column, uint16_t group) {
  window[5 * window_row + window_column] = 0;
  grid[(row + window_row) * 9 + column + window_column] = group;
}

void TreeScene::write() {
  write16(0x8009BD3Cu, uint16_t(angle));
  for (int i = 0; i < 4096; ++i) {
    const double a = i * 2.0 * M_PI / 4096.0;
    const uint16_t sine = uint16_t(int16_t(std::lround(4096.0 * std::sin(a))));
    const uint16_t cosine = uint16_t(int16_t(std::lround(4096.0 * std::cos(a))));
    write32(0x800523F0u + 4 * i, uint32_t(cosine) << 16 | sine);
  }
  uint32_t words[8];
  std::memcpy(words, &camera, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009C808u + 4 * i, words[i]);
  std::memcpy(words, &auxiliary, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009A180u + 4 * i, words[i]);
  for (int k = 0; k < 16; ++k) write16(0x8009D478u + 2 * k, palettes[k]);
  write32(0x8009BE28u, uint32_t(camera_x));
  write32(0x8009BE30u, uint32_t(camera_z));
  write32(0x8009D160u, map_width);
  write32(0x8009D2B4u, map_depth);
  write32(0x8009D7CCu, fog_mode);
  write32(0x8009C7ECu, table);
  write16(0x8009C838u, column);
  write16(0x8009C83Cu, row);
  for (int w = 0; w < 25; ++w) write16(0x8009D618u + 10 * (w / 5) + 2 * (w % 5), window[w]);
  for (int i = 0; i < 81; ++i) write16(0x8009D570u + 2 * i, grid[i]);
  // The guest table has 256 records of a list address and a count, but only the first 96 can hold
  // trees. The rest, and empty groups, get a null list and a count of zero.
  for (uint32_t g = 0; g < 256; ++g) {
    const uint32_t count = g < 96 ? uint32_t(groups[g].size()) : 0;
    write32(table + 8 * g, count ? list(g) : 0);
    write32(table + 8 * g + 4, count);
    for (uint32_t i = 0; i < count; ++i) {
      const Tree& t = groups[g][i];
      // A tree takes 8 bytes: x and y packed in the first word, z alone in the low half of the
      // second.
      write32(list(g) + 8 * i, uint32_t(uint16_t(t.x)) | uint32_t(uint16_t(t.y)) << 16);
      write32(list(g) + 8 * i + 4, uint16_t(t.z));
    }
  }
  write32(0x8009D7F0u, buffer);
  write32(0x8009D7E8u, packets[0]);
  write32(0x8009D7ECu, packets[1]);
  write32(0x8009BE3Cu, frame_record);
  write32(frame_record + 112, ot_base);
  write32(0x8009BE04u, packet_count);
  write32(ot_base, 0x00FFFFFFu);
  // The trees sort into 4,096 entries, far more than the other world scenes apart from the actors,
  // so the table needs 16 KB at ot_base.
  for (uint32_t i = 1; i < 4096; ++i) write32(ot_base + 4 * i, (ot_base + 4 * (i - 1)) & 0xFFFFFF);
  // The slots as the game fills them once: static words, a marker in the
  // tags, XY words and the CLUT half.
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t i = 0; i < 512; ++i) {
      const uint32_t a = packets[b] + 40 * i;
      write32(a, 0x09ABCDEFu);
      write32(a + 4, 0x2C808080u);
      // The low half is the first corner's texture coordinates; the high half, the CLUT, is a
      // marker because the palette is chosen per tree.
      write32(a + 12, 0x5A5A4000u);
      write32(a + 20, 0x001E401Fu);
      write32(a + 28, 0x00006F00u);
      write32(a + 36, 0x00006F1Fu);
      for (uint32_t k = 0; k < 4; ++k) write32(a + 8 + 8 * k, 0x5A5A0000u | (i << 4) | k);
    }
  // The slot where a 40-byte stack frame keeps the return address, four bytes below the entry's
  // stack pointer, already holds ra.
  write32(sp - 40 + 36, ra);

  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// The cone is a fan of four triangles, three vertices each, that all start at the origin. The
// marker coordinates default to their own index, which keeps them distinct.
MinimapScene::MinimapScene() {
  static const int16_t kCone[12][2] = {{0, 0}, {-8, -8}, {-4, -11}, {0, 0}, {-4, -11}, {0, -12},
                                       {0, 0}, {0, -12}, {4, -11},  {0, 0}, {4, -11},  {8, -8}};
  std::memcpy(cone, kCone, sizeof cone);
  for (int i = 0; i < 32; ++i) markers[i][0] = markers[i][1] = uint16_t(i);
}

void MinimapScene::write() {
  write16(0x8009BD3Au, heading);
  for (int i = 0; i < 4096; ++i) {
    const double a = i * 2.0 * M_PI / 4096.0;
    const uint16_t sine = uint16_t(int16_t(std::lround(4096.0 * std::sin(a))));
    const uint16_t cosine = uint16_t(int16_t(std::lround(4096.0 * std::cos(a))));
    write32(0x800523F0u + 4 * i, uint32_t(cosine) << 16 | sine);
  }
  write32(0x8009D55Cu, uint32_t(player_x));
  write32(0x8009D564u, uint32_t(player_z));
  write32(0x8009BCDCu, uint32_t(plane_depth));
  write32(0x8009BE0Cu, uint32_t(scroll));
  write32(0x8009D7F0u, buffer);
  write32(0x8006F160u, marker_mask);
  for (int v = 0; v < 12; ++v) {
    // The cone is flat: x and y share a word and z is zero. The heading therefore turns a plane
    // figure.
    write32(0x8009A340u + 8 * v, uint32_t(uint16_t(cone[v][0])) | uint32_t(uint16_t(cone[v][1])) << 16);
    write32(0x8009A344u + 8 * v, 0);
  }
  const uint32_t world[3][2] = {{0x8006EE60u, 0x8006EE64u}, {0x8006EE82u, 0x8006EE86u}, {0x8006EE78u, 0x8006EE7Au}};
  for (uint32_t i = 0; i < 32; ++i) {
    // Markers 24 to 26 are not in the marker table: their x and y come from separate
    // world-position words. marker_xy() makes the same distinction when it predicts the screen
    // position.
    const bool special = i >= 24 && i <= 26;
    write16(special ? world[i - 24][0] : 0x8009B6F4u + 4 * i, markers[i][0]);
    write16(special ? world[i - 24][1] : 0x8009B6F6u + 4 * i, markers[i][1]);
  }
  write32(0x8009BE3Cu, frame_record);
  write32(frame_record + 112, ot_base);
  // The entry starts with a caller-chosen word instead of a terminator, so a test can see that its
  // link and its top byte survive the insertion.
  write32(ot_base, old_entry);
  // The cone packets as the game fills them once: tag length 6, the
  // colours; the XY words hold a marker.
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t k = 0; k < 4; ++k) {
      // Each buffer holds four 28-byte packets, a tag and six words, so the second buffer starts
      // 112 bytes on.
      const uint32_t a = 0x8009C664u + 112 * b + 28 * k;
      write32(a, 0x06FFFFFFu);
      write32(a + 4, 0x324040FFu);
      write32(a + 12, 0);
      write32(a + 20, 0);
      for (uint32_t v = 0; v < 3; ++v) write32(a + 8 + 8 * v, 0x5A5A0000u | (k << 4) | v);
    }
  // The marker slots hold last frame's words.
  for (uint32_t i = 0; i < 64; ++i)
    for (uint32_t w = 0; w < 4; ++w) write32(0x8009C898u + 16 * i + 4 * w, 0xC0DE0000u | (i << 4) | w);
  // The scene enters the routine with its 56-byte stack frame already open and the return address
  // saved at offset 48 in it.
  const uint32_t sp = entry_sp - 56;
  write32(sp + 48, 0x80071B84u);

  entry_context(ctx, sp, 0x80071B84u, ofx, ofy, h);
  // The remaining registers hold what the code at this point expects to find loaded. Register 16
  // is the current buffer's first cone packet: for buffer 1 that is 0x8009C664 + 112.
  ctx.gpr[2] = 0x8009C664u;
  ctx.gpr[3] = 112 * buffer;
  ctx.gpr[16] = ctx.gpr[2] + ctx.gpr[3];
  ctx.gpr[18] = 0x8009A340u;
  ctx.gpr[19] = 0x1F800000u;
  ctx.gpr[20] = 0x00FFFFFFu;
  ctx.gpr[21] = 0x1F8000F0u;
  ctx.gpr[22] = 0xFF000000u;
  ctx.gpr[23] = 0x8009D55Cu;
}

// All 80 clouds must have a place, since write() stores each of them. A test brings in only those
// it wants with place().
CloudScene::CloudScene() {
  for (int i = 0; i < 3; ++i) camera.rotation[i][i] = cloud.rotation[i][i] = 4096;
  // Behind the camera: the wedge culls them.
  for (uint32_t i = 0; i < 80; ++i) place(i, 0, 0, -3000);
}

// Positions have 12 fractional bits and are relative to the camera as it stands now, so moving the
// camera afterwards does not carry the clouds along. Depth runs against z: x 100 and depth 500
// give camera_x + 409600 and camera_z - 2048000. The steps and the mode are reset to zero.
void CloudScene::place(uint32_t i, int32_t x, int32_t y, int32_t depth) {
  clouds[i] = {int32_t(camera_x) + x * 4096, y * 4096, int32_t(camera_z) - depth * 4096, 0, 0, 0};
}

// Works on a copy of the context, so the return address under test does not change the scene. The
// drawing area's right and bottom edges are inclusive, a 320 x 240 screen. The result is that of
// od_world_clouds_source_capture; build() expects 0.
int CloudScene::capture(CloudsCapture& c, uint32_t return_address) const {
  PsxCpuContext call = ctx;
  call.gpr[31] = return_address;
  GpuDrawState d{};
  d.draw_right = 319;
  d.draw_bottom = 239;
  const CloudsSource source = od_world_clouds_source(&call, 7, &d, 0);
  struct Loads {
    // Reads the aligned word and shifts out the wanted half: an address ending in 2 gives a shift
    // of 16, the high half.
    static bool r16(void*, uint32_t a, uint16_t* out) { return *out = uint16_t(read32(a & ~3u) >> (8 * (a & 2))), true; }
    static bool r32(void*, uint32_t a, uint32_t* out) { return *out = read32(a), true; }
  };
  const WorldSourceReader reader{nullptr, Loads::r16, Loads::r32, 7, 1};
  return od_world_clouds_source_capture(&source, &reader, &c);
}

// The result lives in one static object, so a second call overwrites what an earlier reference
// shows; copy it to compare two builds. A failed step is reported, but the object is still
// returned.
const CloudScene::Built& CloudScene::build() const {
  static Built b;
  EXPECT_EQ(capture(b.capture, ra), 0);
  EXPECT_EQ(od_world_clouds_build_with_temporal(&b.capture, b.records, OD_WORLD_CLOUDS_RECORDS, &b.count, &b.summary,
                                                b.anchors, OD_WORLD_CLOUDS_ANCHORS, &b.anchor_count),
            0);
  return b;
}

// Plays the guest's part from the built records: packets, ordering table, moved clouds, counters
// and registers are left in memory as the routine would leave them. It needs write() first,
// because it keeps parts of the prepared packets.
void CloudScene::guest_draws(const Built& b) {
  for (uint32_t i = 0; i < b.count; ++i) {
    const CloudRecord& r = b.records[i];
    const uint32_t a = packet(i), entry = ot_base + 4 * r.ordering_index;
    // The old link is read before the entry is replaced below. Each packet goes to the front of
    // its entry, so of two records in one entry the later is sent first.
    write32(a, 0x09000000u | (read32(entry) & 0xFFFFFFu));
    write32(a + 4, 0x2E262626u);
    for (uint32_t k = 0; k < 4; ++k) {
      write32(a + 8 + 8 * k, uint32_t(uint16_t(r.positions[k].screen_y)) << 16 | uint16_t(r.positions[k].screen_x));
      // Corner 0 carries the CLUT and corner 1 the texture page. The high halves of corners 2 and
      // 3 are read back and kept, since the routine stores only the coordinates there.
      const uint32_t high = k == 0 ? 0x7F93u : k == 1 ? 0x003Fu : read32(a + 12 + 8 * k) >> 16;
      write32(a + 12 + 8 * k, high << 16 | r.uvs[k]);
    }
    write32(entry, a & 0xFFFFFFu);
  }
  for (uint32_t i = 0; i < 80; ++i) {
    // Positions wrap at 25 bits. The step is sign-extended first, so x 0 with step -1 becomes
    // 0x1FFFFFF. Only guest memory moves; the clouds array keeps the old place, and write()
    // restores it.
    write32(position(i), (uint32_t(clouds[i].x) + uint32_t(int32_t(clouds[i].dx))) & 0x1FFFFFFu);
    write32(position(i) + 8, (uint32_t(clouds[i].z) + uint32_t(int32_t(clouds[i].dz))) & 0x1FFFFFFu);
  }
  write32(0x1F8002F0u, b.count);
  write32(0x1F8002F4u, b.summary.quads_attempted - b.summary.far_beyond_reach - b.summary.far_drawn_beyond);
  // The state is taken inside the routine's 80-byte stack frame, its return address saved at
  // offset 76, with register 11 just past the last packet.
  ctx.gpr[29] = sp - 80;
  write32(sp - 80 + 76, 0x80071B68u);
  ctx.gpr[11] = packet(b.count);
}

void CloudScene::write() {
  for (int i = 0; i < 4096; ++i) {
    const double angle = i * 2.0 * M_PI / 4096.0;
    const uint16_t sine = uint16_t(int16_t(std::lround(4096.0 * std::sin(angle))));
    const uint16_t cosine = uint16_t(int16_t(std::lround(4096.0 * std::cos(angle))));
    write32(0x800523F0u + 4 * i, uint32_t(cosine) << 16 | sine);
  }
  write32(0x8009D150u, positions);
  write32(0x8009CEB4u, steps);
  for (uint32_t i = 0; i < 80; ++i) {
    write32(position(i), uint32_t(clouds[i].x));
    write32(position(i) + 4, uint32_t(clouds[i].y));
    write32(position(i) + 8, uint32_t(clouds[i].z));
    // A step record is 8 bytes, of which dx, mode and dz fill the first three halfwords.
    write16(steps + 8 * i, uint16_t(clouds[i].dx));
    write16(steps + 8 * i + 2, uint16_t(clouds[i].mode));
    write16(steps + 8 * i + 4, uint16_t(clouds[i].dz));
  }
  uint32_t words[8];
  std::memcpy(words, &camera, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009C808u + 4 * i, words[i]);
  std::memcpy(words, &cloud, sizeof words);
  for (int i = 0; i < 8; ++i) write32(0x8009A180u + 4 * i, words[i]);
  auto vertex = [](uint32_t a, int32_t x, int32_t y, int32_t z) {
    write32(a, uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
    write32(a + 4, uint16_t(z));
  };
  // Three single quads of 384 units a side, one per layer, at y 0, -8 and -16. Bit 0 of j chooses
  // the x side and bit 1 the z side.
  for (uint32_t j = 0; j < 12; ++j)
    vertex(0x8009AD50u + 8 * j, j & 1 ? 192 : -192, -8 * int32_t(j / 4), j & 2 ? -192 : 192);
  // The same three layers, each cut into 2 x 2 quads of 192 units. Bit 2 of k is the quad's column
  // and bit 3 its row: k = 5 gives x 192, z 192, and k = 10 gives x -192, z -192.
  for (uint32_t k = 0; k < 48; ++k)
    vertex(0x8009ADB0u + 8 * k, 192 * int32_t((k & 1) + ((k >> 2) & 1)) - 192, -8 * int32_t(k / 16),
           k & 2 ? (k & 8 ? -192 : 0) : (k & 8 ? 0 : 192));
  const uint16_t uvs[8] = {0, 64, 128, 0, 192, 16384, 16448, 0};
  for (uint32_t i = 0; i < 8; ++i) write16(0x8009AD40u + 2 * i, uvs[i]);
  write16(0x8009BD38u, uint16_t(a));
  write16(0x8009BD3Au, uint16_t(b));
  write16(0x8009BD40u, uint16_t(p));
  write16(0x8009BD44u, uint16_t(q));
  write32(0x8009BE28u, camera_x);
  write32(0x8009BE30u, camera_z);
  write32(0x8009D7CCu, projection_mode);
  write32(0x8009CD40u, renderer);
  write32(0x8009D7F0u, buffer);
  write32(0x8009D7F8u, buffers[0]);
  write32(0x8009D7FCu, buffers[1]);
  write32(0x8009BE3Cu, frame_record);
  write32(frame_record + 112, ot_base);
  // The ordering table as the game clears it: each entry links the one
  // below, entry 0 ends the list.
  write32(ot_base, 0x00FFFFFFu);
  for (uint32_t i = 1; i < 1024; ++i) write32(ot_base + 4 * i, (ot_base + 4 * (i - 1)) & 0xFFFFFFu);
  // The packets as the game fills them once: length 9, the code, CLUT and
  // page in place; last frame's words elsewhere.
  for (uint32_t bf = 0; bf < 2; ++bf)
    for (uint32_t i = 0; i < 288; ++i) {
      const uint32_t a = buffers[bf] + 40 * i;
      write32(a, 0x09000000u);
      write32(a + 4, 0x2E262626u);
      // Each word's marker names its packet and its word number. The loop also covers words 3 and
      // 5, so the CLUT and page must be written after it.
      for (uint32_t w = 2; w < 10; ++w) write32(a + 4 * w, 0xC1000000u | (i << 4) | w);
      write32(a + 12, 0x7F930000u);
      write32(a + 20, 0x003F0000u);
    }
  // Nonzero values, so that a count of zero stored by the routine can be told from no store at
  // all.
  write32(0x1F8002F0u, 0xDEADu);
  write32(0x1F8002F4u, 0xBEEFu);
  // The saved return address is cleared here; guest_draws() fills it when it plays the routine.
  write32(sp - 80 + 76, 0);

  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// Four bands, 200 units wide and 50 high, stacked from y -100 to 100. Each band's lower edge is
// the next one's upper: band 1 runs from -50 to 0. The translation puts them 1000 units ahead.
SkyScene::SkyScene() {
  for (int i = 0; i < 3; ++i) camera.rotation[i][i] = 4096;
  camera.translation[2] = 1000;
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < 4; ++i)
      vertices[4 * q + i] = {int16_t(i & 1 ? 100 : -100), int16_t(-100 + 50 * q + (i < 2 ? 0 : 50)), 0};
}

void SkyScene::write() {
  write_matrix(0x8009C808u, camera);
  write16(0x8009BD3Au, angle);
  // Only the sine entry of this angle is written, with a value the test chooses; the angle wraps
  // at 4,096 steps, so 0x1005 uses entry 5. The rest of the table stays as memory held it.
  write32(0x800523F0u + 4 * (angle & 0xFFFu), sine_entry);
  write32(0x8009BE0Cu, ofy_word);
  write32(0x8009BCDCu, h_word);
  write32(0x8009D7CCu, fog_mode);
  write32(0x80050100u, depth_shift);
  write32(0x8009D7F0u, buffer);
  write_ordering_table(frame_record, ot_base, 256);
  for (uint32_t v = 0; v < 16; ++v) write_vertex(0x8009A280u + 8 * v, vertices[v]);
  // The gouraud colours as the game fills them: the top colour for
  // corners 0 and 1, the code in the first.
  for (uint32_t q = 0; q < 4; ++q) {
    write32(packet(q), 0x08FFFFFFu);
    for (uint32_t c = 0; c < 4; ++c) {
      // Corners 2 and 3 take the second colour, so the shade runs from the upper edge to the
      // lower. The words between the colours, the XY positions, are not written.
      const world_sky::Rgb& rgb = world_sky::kQuadColours[q][c < 2 ? 0 : 1];
      write32(packet(q) + 4 + 8 * c,
              (c == 0 ? 0x38000000u : 0u) | uint32_t(rgb.b) << 16 | uint32_t(rgb.g) << 8 | rgb.r);
    }
  }
  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// Two quads side by side meet at x 0 and together span -4096 to 4096, from y -896 to -640, all at
// z 4032.
HorizonScene::HorizonScene() {
  static const int16_t kFixed[8][2] = {{-4096, -896}, {0, -896},    {-4096, -640}, {0, -640},
                                       {0, -896},     {4096, -896}, {0, -640},     {4096, -640}};
  for (int v = 0; v < 8; ++v) vertices[v] = {kFixed[v][0], kFixed[v][1], 4032};
  for (int i = 0; i < 3; ++i) camera.rotation[i][i] = 4096;
}

void HorizonScene::write() {
  write_matrix(0x8009C808u, camera);
  write16(0x8009BD3Au, heading);
  write32(0x800523F0u + 4 * (heading & 0xFFFu), sine_entry);
  write32(0x8009D7CCu, fog_mode);
  write32(0x80050100u, depth_shift);
  write32(0x8009D7F0u, buffer);
  write_ordering_table(frame_record, ot_base, 1024);
  for (uint32_t v = 0; v < 8; ++v) write_vertex(0x8009A300u + 8 * v, vertices[v]);
  // Only the tags are prepared: nine words follow each. The packets' contents are left for the
  // routine to write.
  write32(packet(0), 0x09FFFFFFu);
  write32(packet(1), 0x09FFFFFFu);
  // The texture window and its reset, as the game sets them.
  const uint32_t modes[2][2] = {{0x8009D3D8u, 0xE2000010u}, {0x8009D3E4u, 0xE2000000u}};
  // Each is a packet of its own with two words, the texture window command and a zero, so it can
  // be linked around the textured quads.
  for (const auto& m : modes) {
    write32(m[0], 0x02FFFFFFu);
    write32(m[0] + 4, m[1]);
    write32(m[0] + 8, 0);
  }
  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// Two effects by default, one straight ahead and one 800 units to the right, at the depth the
// camera's translation gives.
EffectsScene::EffectsScene() {
  for (int i = 0; i < 3; ++i) camera.rotation[i][i] = auxiliary.rotation[i][i] = 4096;
  camera.translation[2] = 1000;
  effects = {{0, 0, 0}, {800, 0, 0}};
}

void EffectsScene::write() {
  write32(0x8009BDF4u, array);
  write_matrix(0x8009C808u, camera);
  write_matrix(0x8009A180u, auxiliary);
  write32(0x8009BE28u, uint32_t(camera_x));
  write32(0x8009BE30u, uint32_t(camera_z));
  write32(0x8009D160u, map_width);
  write32(0x8009D2B4u, map_depth);
  write32(0x8009D7F0u, 0);
  write32(0x8009BE1Cu, packet_base);
  write_ordering_table(frame_record, ot_base, 192);
  for (uint32_t i = 0; i < 4; ++i) {
    // The template's four corners and texture coordinates go to entries 4 to 7 of their tables;
    // entries 0 to 3 are not written.
    write32(0x8009B040u + 8 * (4 + i), uint32_t(uint16_t(corners[i][0])) | uint32_t(uint16_t(corners[i][1])) << 16);
    write16(0x8009AFF0u + 2 * (4 + i), uvs[i]);
  }
  // Only eight packets have a prepared tag, so a scene that draws more finds unprepared memory
  // after them.
  for (uint32_t j = 0; j < 8; ++j) write32(packet_base + 40 * j, 0x09FFFFFFu);
  // Slots follow the order of the effects vector, and those past 256 are dropped.
  for (uint32_t slot = 0; slot < effects.size() && slot < 256; ++slot) {
    const Effect& e = effects[slot];
    const uint32_t r = record(slot);
    write16(r + 2, e.angle);
    write16(r + 6, e.template_index);
    // Positions have 12 fractional bits: 800 is stored as 0x320000. The cast to unsigned comes
    // before the shift, so negative positions shift without trouble.
    write32(r + 8, uint32_t(e.x) << 12);
    write32(r + 12, uint32_t(e.y) << 12);
    write32(r + 16, uint32_t(e.z) << 12);
    write32(r + 24, e.life);
    write32(r + 56, e.scale);
    write32(r + 64, e.colour);
    write32(r + 68, e.flags);
    write16(r + 72, e.page);
  }
  entry_context(ctx, sp, ra, ofx, ofy, h);
}

// The new packet takes over the entry's old link, and the entry then points at the packet while
// keeping its own top byte. What is prepended last is therefore sent first.
void MinimapScene::prepend(uint32_t packet, uint32_t length, const uint32_t* words) {
  const uint32_t entry = read32(ot_base);
  write32(packet, length << 24 | (entry & 0xFFFFFF));
  for (uint32_t w = 0; w < length; ++w) write32(packet + 4 + 4 * w, words[w]);
  write32(ot_base, (entry & 0xFF000000u) | (packet & 0xFFFFFF));
}

// Markers 24 to 26 hold world coordinates and are scaled down to the map with truncating
// divisions: x 3150 gives 10 + 207 = 217. The others are already map pixels and only get an
// offset. The result is a packed XY word, y in the high half.
uint32_t MinimapScene::marker_xy(uint32_t i) const {
  const bool special = i >= 24 && i <= 26;
  const uint32_t x = special ? markers[i][0] / 315u + 207 : markers[i][0] + 208u;
  const uint32_t y = special ? markers[i][1] / 341u + 119 : markers[i][1] + 120u;
  return y << 16 | x;
}

// Since prepend() inserts at the front, the list is sent in the reverse of this order: the map
// first, then the markers from 31 down, then the drawing mode, then what the entry held before.
// The map thus lies under its markers.
void MinimapScene::draw_rest() {
  const uint32_t mode = 0xE100043Eu;
  prepend(0x8009C5A0u, 1, &mode);
  for (uint32_t i = 0; i < 32; ++i) {
    // Bit i of the mask shows marker i; a cleared bit leaves its slot with last frame's words.
    if (!(marker_mask >> i & 1)) continue;
    const uint32_t words[3] = {0x60108080u, marker_xy(i), 0x00020002u};
    prepend(marker_packet(i), 3, words);
  }
  // One textured quad with corners (208, 120) and (311, 215); colour, CLUT and page are fixed
  // words.
  const uint32_t map[9] = {0x2E808080u, 120u << 16 | 208, 0x7F908000u, 120u << 16 | 311, 0x001E807Fu,
                           215u << 16 | 208, 0xFF00u, 215u << 16 | 311, 0xFF7Fu};
  prepend(map_packet(), 9, map);
}

ActorScene::ActorScene() {}

void ActorScene::write() {
  Host3dMatrix m{};
  m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = 4096;
  write_matrix(OD_ACTOR_SPRITES_CAMERA_MATRIX, m);
  // The camera matrix above is written before the depth is set, so the distance comes from the
  // descriptor's matrix alone.
  m.translation[2] = depth;
  write_matrix(descriptor + 12, m);
  write32(OD_ACTOR_SPRITES_RENDER_HEADER, render);
  write32(render + 112, ot_base);
  for (uint32_t s = 0; s < 4096; ++s) write32(ot_base + 4 * s, s ? (ot_base + 4 * (s - 1)) & 0xFFFFFFu : 0x00FFFFFFu);
  write32(OD_ACTOR_SPRITES_PACKET_CURSOR, packets);
  // packet_room decides how many bytes the routine may use; a small value tests what happens when
  // packets run out.
  write32(OD_ACTOR_SPRITES_PACKET_LIMIT, packets + packet_room);
  // Sine low, cosine high, 4,096 steps a turn.
  for (uint32_t a = 0; a < 4096; ++a) {
    const double t = 2 * M_PI * a / 4096;
    write16(OD_ACTOR_SPRITES_SINE_TABLE + 4 * a, uint16_t(int16_t(std::lround(4096 * std::sin(t)))));
    write16(OD_ACTOR_SPRITES_SINE_TABLE + 4 * a + 2, uint16_t(int16_t(std::lround(4096 * std::cos(t)))));
  }
  write32(actor + 32, descriptor);
  write16(actor + 44, 4096);
  write16(actor + 10, uint16_t(depth));
  write32(descriptor + 48, part_array);
  write_parts();
  entry_context(ctx, entry_sp, caller, 160 << 16, 120 << 16, 1000);
  // Control register 30 is the GTE's scale for averaging four depths. 1024 is a quarter of 4096,
  // so four corners at depth 1000 average to 1000. It is set after entry_context, which would
  // clear it.
  ctx.gte_ctrl[30] = 1024;
}

// Separate from write(), so a test can change the parts and store them again without resetting the
// context or the ordering table.
void ActorScene::write_parts() {
  write32(actor + 60, part_flags);
  // The count sits above two low bits: three parts are stored as 12.
  write32(actor + 64, parts << 2);
  for (uint32_t k = 0; k < parts; ++k) {
    const uint32_t a = part_array + 24 * k;
    // With a width and height of 16, the offset (-8, -16) centres the part on the actor in x and
    // ends it at y 0.
    write32(a, uint32_t(uint16_t(-8)) | uint32_t(uint16_t(-16)) << 16);
    write32(a + 4, 32u | 8u << 8 | 16u << 16 | 16u << 24);  // u, v, width, height
    write16(a + 10, page), write16(a + 12, clut);
    write32(a + 16, 0x2C808080);
    write32(a + 20, k & 7);
  }
}

// Resets only the stack pointer and the return address, which site(), commit_site() and finish()
// change; other registers keep their values.
void ActorScene::enter() {
  ctx.gpr[29] = entry_sp;
  ctx.gpr[31] = caller;
}

// Sets the stack as it stands inside the nested call: 40 bytes for the actor routine, then 32
// more, 72 in all. Both saved return addresses must be in their slots, at entry_sp - 8 and
// entry_sp - 48.
void ActorScene::site() {
  write32(entry_sp - 40 + 32, caller);  // the actor routine saved ra
  ctx.gpr[29] = entry_sp - 72;
  ctx.gpr[31] = OD_ACTOR_SPRITES_SITE;
  ctx.gpr[16] = actor;
  ctx.gpr[17] = entry();
  write32(ctx.gpr[29] + 24, OD_ACTOR_SPRITES_CALLER);
}

// Changes the return address only and expects the stack and registers that site() set.
void ActorScene::commit_site() { ctx.gpr[31] = OD_ACTOR_SPRITES_COMMIT_SITE; }

// The inner 32-byte frame is gone, and the actor routine's 40-byte frame is still open.
void ActorScene::finish() { ctx.gpr[29] = entry_sp - 40; }

void ModelScene::matrix(uint32_t a, int16_t d, int32_t tx, int32_t ty, int32_t tz) {
  // The whole 32 bytes are cleared first, because the halfword writes below touch only the
  // diagonal, at bytes 0, 8 and 16.
  for (uint32_t k = 0; k < 8; ++k) write32(a + 4 * k, 0);
  write16(a, uint16_t(d)), write16(a + 8, uint16_t(d)), write16(a + 16, uint16_t(d));  // R11, R22, R33
  write32(a + 20, uint32_t(tx)), write32(a + 24, uint32_t(ty)), write32(a + 28, uint32_t(tz));
}

// Builds one model entry with a single quad. It ends by setting the default group and markers, so
// a test that wants others calls set_group() or set_markers() after this.
void ModelScene::write() {
  write16(OD_WORLD_MODELS_ENTRY_COUNT, 1);
  write32(OD_WORLD_MODELS_TABLE, table);
  write32(OD_WORLD_MODELS_WIDTH_X, 64);
  write32(OD_WORLD_MODELS_WIDTH_Z, 64);
  matrix(OD_WORLD_MODELS_CAMERA_MATRIX, 4096, 0, 0, 0);
  write32(OD_WORLD_MODELS_RENDER_HEADER, render);
  write32(render + 112, ot_base);
  write32(OD_WORLD_MODELS_RIGHT_CLIP, 320);
  // The bottom limit is kept in the word's high half, unlike the right one, which is a plain
  // number.
  write32(OD_WORLD_MODELS_BOTTOM_CLIP, 240u << 16);
  write32(OD_WORLD_MODELS_CUE_BASE, 0x00405060);
  write16(OD_WORLD_MODELS_PAGE_WORD, 0x0005);
  write16(OD_WORLD_MODELS_CLUT_WORD, 0x7801);
  write16(OD_WORLD_MODELS_PAGE_OVERRIDE, 0x0010);
  write16(OD_WORLD_MODELS_CLUT_OVERRIDE, 0x0040);

  // The entry: model type 8 (depth mode 3) at z -1000.
  write16(table + 4, 8);
  write32(table + 16, uint32_t(-1000));
  matrix(table + 32, 4096, 0, 0, 0);
  write32(table + 64, header);
  write32(table + 72, packets[0]);
  write32(table + 76, packets[1]);

  // Its group header: four vertices, one group, a 40-byte packet area.
  write16(header + 2, 4);
  write16(header + 4, 7);
  write16(header + 6, 1);
  write32(header + 8, vertices);
  write32(header + 12, normals);
  write32(header + 16, groups);
  write32(header + 20, stream);
  write32(header + 24, 0xABCD);
  // The box holds the lowest corner and then the highest, 8 bytes apart, and has to enclose the
  // vertices written below.
  const int16_t box[6] = {-20, -20, 0, 20, 20, 0};
  for (uint32_t i = 0; i < 3; ++i) write16(header + 32 + 2 * i, uint16_t(box[i]));
  for (uint32_t i = 0; i < 3; ++i) write16(header + 40 + 2 * i, uint16_t(box[3 + i]));
  write32(header + 52, 40);
  const int16_t corners[4][2] = {{-20, -20}, {20, -20}, {-20, 20}, {20, 20}};
  for (uint32_t i = 0; i < 4; ++i) {
    write16(vertices + 8 * i, uint16_t(corners[i][0]));
    write16(vertices + 8 * i + 2, uint16_t(corners[i][1]));
  }
  set_group(9, 1);
  set_markers(2);
}

// The type is the low byte and the count the high half of the group's first word. Each face is 8
// bytes and names vertices 0 to 3, so a larger count repeats the same quad.
void ModelScene::set_group(uint8_t type, uint16_t count) {
  write32(groups, type | uint32_t(count) << 16);
  for (uint32_t k = 0; k < count; ++k)
    for (uint32_t i = 0; i < 4; ++i) write16(groups + 4 + 8 * k + 2 * i, uint16_t(i));
}

// The markers stand ahead of the colour word and two zero words, which move up by 4 bytes for each
// one. With n = 2 the colour word is at byte 8; with n = 0 it comes first. From the second marker
// on, the word is the same.
void ModelScene::set_markers(uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) write32(stream + 4 * k, k == 0 ? 0xC4000123u : 0xC8000456u);
  write32(stream + 4 * n, 0x2C808080);
  write32(stream + 4 * n + 4, 0);
  write32(stream + 4 * n + 8, 0);
}

}  // namespace world_fixture
