// The capture of the terrain routine's inputs (see terrain_builder.h).
// Every read passes an allow-list of the routine's input addresses and a
// budget of 8,388 reads, the most a legal frame needs (113 fixed reads,
// five per window tile for presence and quadrant words, two per tile for
// its index and pointer, and 81 words per quadrant); tile data is allowed
// only within the quadrant blocks of a tile pointer already read.
#include <cstring>

#include "game/world_map/terrain/terrain_builder.h"
#include "game/world_map/terrain/terrain_internal.h"
#include "game/world_map/terrain/terrain_layout.h"

namespace terrain {
namespace {

// Gate between the capture and the source reader. The first failure code sticks: later reads
// return false without touching the source, so callers can chain reads and report failure once at
// the end. The pointer array belongs to capture(), which appends to it and raises pointer_count as
// tiles are accepted.
struct Reader {
  const WorldSourceReader& source;
  const uint32_t* pointers;  // tile pointers read so far
  uint32_t pointer_count;
  uint32_t reads = 0, bytes = 0;
  int failure = 0;
  // Only a search hint, which is why the const check may change it; a stale value costs a scan and
  // never changes the answer.
  mutable uint32_t last_tile = 0;

  bool in(uint32_t a, uint32_t first, uint32_t last) const { return a >= first && a <= last; }

  bool word_allowed(uint32_t a) const {
    if (a & 3) return false;
    // The tile read last is tried first: the capture reads a tile's
    // words one after another, and they are most of its reads.
    if (last_tile < pointer_count && in_tile(a, pointers[last_tile])) return true;
    if (a == kCameraX || a == kCameraZ || a == kColumnPhase || a == kRowPhase || a == kFogMode) return true;
    // Both bounds are inclusive, so each upper one is the address of the last word: a matrix is
    // eight words and ends at +28.
    if (in(a, kFirstMatrix, kFirstMatrix + 28) || in(a, kSecondMatrix, kSecondMatrix + 28) ||
        in(a, kTilePointers, kTilePointers + 4 * 255) || in(a, kSineTable, kSineTable + 4 * 4095))
      return true;
    for (uint32_t i = 0; i < pointer_count; ++i)
      if (in_tile(a, pointers[i])) {
        last_tile = i;
        return true;
      }
    return false;
  }

  // Offset 320 is word 80, the last of a quadrant's 81, so anything after it in the block is
  // refused. When a lies below pointer the 64-bit difference wraps, and the first comparison
  // rejects it.
  static bool in_tile(uint32_t a, uint32_t pointer) {
    const uint64_t off = uint64_t{a} - pointer;
    return a >= pointer && off < 4 * kQuadrantBytes && (off % kQuadrantBytes) <= 320;
  }

  bool half_allowed(uint32_t a) const {
    if (a & 1) return false;
    // The upper bounds are again last elements: 126 is halfword 63 of the CLUT words, 12 is
    // halfword 6 of the page words, 160 is map tile 80 and 48 is window tile 24.
    return a == kWindowColumn || a == kWindowRow || a == kScratchPage || in(a, kClutWords, kClutWords + 126) ||
           in(a, kPageWords, kPageWords + 12) || in(a, kTileIndices, kTileIndices + 160) ||
           in(a, kTilePresence, kTilePresence + 48) || a > 0x8009D64Fu;
  }

  bool spend(uint32_t size) {
    if (reads >= kReadBudget) return false;
    ++reads;
    bytes += size;
    return true;
  }

  // The address is checked and the budget charged before the source is called, so a refused
  // address never reaches it, while a read that the source fails has still been counted.
  bool word(uint32_t a, uint32_t& out) {
    if (failure) return false;
    if (!word_allowed(a) || !spend(4)) return fail(OD_WORLD_TERRAIN_REFUSED);
    if (!source.read32(source.user, a, &out)) return fail(OD_WORLD_TERRAIN_READ);
    return true;
  }
  // Words first .. first + 4 (n - 1) into out, each through the reader as
  // word() reads it. When they all lie in one quadrant block of a tile
  // pointer read so far and the budget holds them, the allow-list answers
  // once for the block and the budget is spent a read at a time without
  // checking again; otherwise word by word.
  bool words(uint32_t first, uint32_t n, uint32_t* out) {
    if (failure) return false;
    if (n == 0) return true;
    // Testing reads against the budget first keeps the unsigned subtraction after it from
    // wrapping.
    if (reads > kReadBudget || n > kReadBudget - reads || !block_in_tile(first, n)) {
      for (uint32_t i = 0; i < n; ++i)
        if (!word(first + 4 * i, out[i])) return false;
      return true;
    }
    for (uint32_t i = 0; i < n; ++i) {
      ++reads;
      bytes += 4;
      if (!source.read32(source.user, first + 4 * i, &out[i])) return fail(OD_WORLD_TERRAIN_READ);
    }
    return true;
  }
  // Checking the two ends is enough, as the words between them share their quadrant. From a
  // quadrant's start, 81 words end at offset 320 and pass; 82 end at 324 and do not. n must not be
  // zero, or n - 1 wraps; words() returns before that.
  bool block_in_tile(uint32_t first, uint32_t n) const {
    if (first & 3) return false;
    const uint64_t last = uint64_t{first} + 4 * uint64_t{n - 1};
    for (uint32_t i = 0; i < pointer_count; ++i) {
      const uint32_t p = pointers[i];
      if (first < p) continue;
      const uint64_t a = uint64_t{first} - p, b = last - p;
      if (b < 4 * kQuadrantBytes && a / kQuadrantBytes == b / kQuadrantBytes && b % kQuadrantBytes <= 320)
        return true;
    }
    return false;
  }
  bool half(uint32_t a, uint16_t& out) {
    if (failure) return false;
    if (!half_allowed(a) || !spend(2)) return fail(OD_WORLD_TERRAIN_REFUSED);
    if (!source.read16(source.user, a, &out)) return fail(OD_WORLD_TERRAIN_READ);
    return true;
  }
  bool fail(int code) {
    failure = code;
    return false;
  }
};

// Sequence 0 means that no observation sequence was available, so it is never accepted.
bool request_valid(const WorldTerrainRequest& r) {
  return r.sequence != 0 && caller_valid(r.caller) && r.margin <= kMarginLimit && r.projection_distance != 0 &&
         r.valid && r.area_left <= r.area_right && r.area_right < 1024 && r.area_top <= r.area_bottom &&
         r.area_bottom < 1024 && r.offset_x >= -1024 && r.offset_x <= 1023 && r.offset_y >= -1024 &&
         r.offset_y <= 1023 && r.window_mask_x < 32 && r.window_mask_y < 32 && r.window_offset_x < 32 &&
         r.window_offset_y < 32;
}

// All eight words are gathered before the copy, so a failed read leaves out untouched.
bool matrix(Reader& rd, uint32_t base, Host3dMatrix& out) {
  uint32_t words[8];
  for (uint32_t i = 0; i < 8; ++i)
    if (!rd.word(base + 4 * i, words[i])) return false;
  static_assert(sizeof(Host3dMatrix) == sizeof words, "the GTE layout of a matrix");
  std::memcpy(&out, words, sizeof words);
  return true;
}

// Nine samples an eighth of the 4096-entry table apart. The mask keeps the index inside the table
// for any phase: with phase 3840, sample 1 reads entry 256. Sample 8 comes back to the entry of
// sample 0.
bool wave(Reader& rd, uint32_t phase, int16_t (&out)[9]) {
  for (uint32_t m = 0; m < 9; ++m) {
    uint32_t w = 0;
    if (!rd.word(kSineTable + 4 * ((phase + 512 * m) & 0xFFF), w)) return false;
    out[m] = int16_t(w & 0xFFFF);
  }
  return true;
}

// Expects s zeroed, since absent tiles and skipped quadrants are simply left alone. On failure s
// is partly filled and the public entry point clears it.
int capture(const WorldTerrainRequest& req, const WorldSourceReader& reader, WorldTerrainSource& s) {
  uint32_t pointers[OD_WORLD_TERRAIN_WINDOW_TILES];
  Reader rd{reader, pointers, 0};
  uint16_t column = 0, row = 0;
  // The phases must be read before the waves, which use them as table indices; the && chain keeps
  // that order.
  bool ok = rd.word(kCameraX, s.camera_x) && rd.word(kCameraZ, s.camera_z) && matrix(rd, kFirstMatrix, s.first_matrix) &&
            matrix(rd, kSecondMatrix, s.second_matrix) && rd.word(kColumnPhase, s.column_phase) &&
            rd.word(kRowPhase, s.row_phase) && rd.word(kFogMode, s.fog_mode) &&
            wave(rd, s.column_phase, s.column_wave) && wave(rd, s.row_phase, s.row_wave);
  for (uint32_t i = 0; ok && i < 64; ++i) ok = rd.half(kClutWords + 2 * i, s.clut_words[i]);
  for (uint32_t i = 0; ok && i < 7; ++i) ok = rd.half(kPageWords + 2 * i, s.page_words[i]);
  ok = ok && rd.half(kScratchPage, s.page_words[7]) && rd.half(kWindowColumn, column) && rd.half(kWindowRow, row);
  if (!ok) return rd.failure;
  // A five by five window fits the nine by nine map only at origins 0 to 4. Row is compared
  // unsigned, so a negative value fails as well.
  if (int16_t(column) < 0 || int16_t(column) > 4 || row > 4) return OD_WORLD_TERRAIN_DATA;
  s.window_column = column;
  s.window_row = row;

  for (uint32_t w = 0; w < OD_WORLD_TERRAIN_WINDOW_TILES; ++w) {
    WorldTerrainTile& t = s.tiles[w];
    // With row 2 and column 3, window tile 7 gives (1 + 2) * 9 + 2 + 3 = 32. The largest result is
    // 80, the map's last tile.
    const uint32_t map = (w / 5 + row) * 9 + (w % 5) + column;
    t.map_index = uint8_t(map);
    uint16_t presence = 0;
    if (!rd.half(kTilePresence + 2 * w, presence)) return rd.failure;
    t.present = presence != 0xFFFF;
    for (uint32_t q = 0; q < 4; ++q)
      if (!rd.half(kQuadrantWords + 8 * w + 2 * q, s.quadrant_words[w][q])) return rd.failure;
    // An unculled request also loads absent tiles, whose present flag stays 0.
    if (!t.present && !req.unculled) continue;
    uint16_t index = 0;
    if (!rd.half(kTileIndices + 2 * map, index)) return rd.failure;
    if (index > 255) return OD_WORLD_TERRAIN_DATA;
    t.tile_index = index;
    if (!rd.word(kTilePointers + 4 * index, t.pointer)) return rd.failure;
    // A null pointer is not an error: the tile stays unloaded and the second pass skips it.
    if (t.pointer == 0) continue;
    if ((t.pointer & 3) || t.pointer < 0x80000000u || t.pointer > kTilePointerLast) return OD_WORLD_TERRAIN_DATA;
    t.loaded = 1;
    // Adding the pointer is what opens its quadrant blocks to the allow-list, so it follows the
    // range check and precedes any read of tile data. Each window tile adds at most one, so the
    // array cannot overflow.
    pointers[rd.pointer_count++] = t.pointer;
    ++s.tiles_loaded;
  }

  const bool coverage = od_world_terrain_water_temporal_coverage();
  for (uint32_t w = 0; w < OD_WORLD_TERRAIN_WINDOW_TILES; ++w) {
    WorldTerrainTile& t = s.tiles[w];
    if (!t.loaded) continue;
    const uint16_t* words = s.quadrant_words[w];
    // An OR other than 0xFFFF proves that no quadrant word is 0xFFFF. When it is 0xFFFF, the loop
    // decides for each quadrant: words 0, 0, 0 and 0xFFFF read three quadrants and leave the last
    // zero.
    const bool all = req.unculled || coverage || (words[0] | words[1] | words[2] | words[3]) != 0xFFFF;
    for (uint32_t q = 0; q < 4; ++q) {
      if (!all && words[q] == 0xFFFF) continue;
      if (!rd.words(t.pointer + kQuadrantBytes * q, OD_WORLD_TERRAIN_QUADRANT_WORDS, t.quadrants[q]))
        return rd.failure;
    }
  }

  // Fields not set below stay zero, which is what material_valid demands of colour depth, shading
  // and transparency.
  s.material = RenderMaterial{};
  s.material.area_left = req.area_left;
  s.material.area_top = req.area_top;
  s.material.area_right = req.area_right;
  s.material.area_bottom = req.area_bottom;
  s.material.offset_x = req.offset_x;
  s.material.offset_y = req.offset_y;
  s.material.window_mask_x = req.window_mask_x;
  s.material.window_mask_y = req.window_mask_y;
  s.material.window_offset_x = req.window_offset_x;
  s.material.window_offset_y = req.window_offset_y;
  s.material.dither = req.dither;
  s.material.set_mask = req.set_mask;
  s.material.check_mask = req.check_mask;
  s.material.textured = 1;
  s.screen_offset_x = req.screen_offset_x;
  s.screen_offset_y = req.screen_offset_y;
  s.margin = req.margin;
  s.projection_distance = req.projection_distance;
  s.reads = rd.reads;
  s.bytes_read = rd.bytes;
  // Marked valid only after every read has succeeded.
  s.valid[0] = s.valid[1] = 1;
  return OD_WORLD_TERRAIN_OK;
}

}  // namespace
}  // namespace terrain

int od_world_terrain_water_source_capture(const WorldTerrainRequest* request, const WorldSourceReader* reader,
                                          WorldTerrainSource* out) {
  if (!out) return OD_WORLD_TERRAIN_ARGUMENTS;
  std::memset(out, 0, sizeof *out);
  if (!request || !reader || !reader->read16 || !reader->read32 || !terrain::request_valid(*request))
    return OD_WORLD_TERRAIN_ARGUMENTS;
  // The reader must belong to the same observation as the request, or the source would mix two
  // states of guest memory.
  if (!reader->valid || reader->sequence != request->sequence) return OD_WORLD_TERRAIN_SEQUENCE;
  const int result = terrain::capture(*request, *reader, *out);
  if (result != OD_WORLD_TERRAIN_OK) std::memset(out, 0, sizeof *out);
  return result;
}

bool od_world_terrain_water_caller_is_valid(uint32_t return_address) { return terrain::caller_valid(return_address); }
