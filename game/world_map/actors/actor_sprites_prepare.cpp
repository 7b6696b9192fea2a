// The actor sprites' native prepare (see actor_sprites.h): the call checked,
// the actor, its descriptor, parts and slot rotations read within the
// budget, the transform checked against the guest's own matrix, and the
// records placed in the packet buffer and ordering table as the guest will.
#include <cstring>

#include "game/world_map/actors/actor_sprites.h"

namespace {

// Rebuilds the sprite records of one actor from guest memory, which it only reads, and works out
// where their packets and ordering table links belong. The entry point validates the call and
// wraps the reader in Reads, which charges each read to a budget. read_actor then fills a Capture,
// scene_of turns that into a scene, the library adapts and builds it, and place assigns the
// addresses. Errors travel as nonzero codes, with zero for success, and the first one ends the
// work. The caller's batch is filled only after the last check has passed.
constexpr uint32_t kRam = 0x200000, kOrderingBytes = 16384, kPacketBytes = 40;

// Masking drops the segment bits, so 0x80010000 and 0x00010000 are treated alike. The 64-bit size
// keeps the sum from wrapping, and the end may touch kRam: 8 bytes at 0x801FFFF8 pass, 12 do not.
bool in_ram(uint32_t address, uint64_t size) { return (address & 0x1FFFFFFFu) + size <= kRam; }

// The reader's reads, counted against the budget.
class Reads {
 public:
  explicit Reads(const WorldGuestReader& r) : r_(r) {}
  uint32_t u8(uint32_t a, uint8_t* out) { return take(1) ? ok(r_.read8(r_.user, a, out)) : OD_ACTOR_SPRITES_RANGE; }
  uint32_t u16(uint32_t a, uint16_t* out) {
    return take(2) ? ok(r_.read16(r_.user, a, out)) : OD_ACTOR_SPRITES_RANGE;
  }
  uint32_t u32(uint32_t a, uint32_t* out) {
    return take(4) ? ok(r_.read32(r_.user, a, out)) : OD_ACTOR_SPRITES_RANGE;
  }
  uint32_t s16(uint32_t a, int16_t* out) {
    uint16_t v = 0;
    const uint32_t c = u16(a, &v);
    *out = int16_t(v);
    return c;
  }
  // Asks the reader whether a span may be read. This does not count against the budget; only the
  // reads themselves do.
  uint32_t range(uint32_t kind, uint32_t a, uint32_t size) const {
    return r_.range(r_.user, kind, a, size) ? 0 : OD_ACTOR_SPRITES_RANGE;
  }
  uint32_t reads() const { return reads_; }
  uint32_t bytes() const { return bytes_; }

 private:
  // Charges a read before it is made, so a read that then fails still counts, while a refused one
  // leaves both counters as they were.
  bool take(uint32_t size) {
    if (reads_ >= OD_ACTOR_SPRITES_MAX_READS || bytes_ + size > OD_ACTOR_SPRITES_MAX_BYTES) return false;
    ++reads_;
    bytes_ += size;
    return true;
  }
  static uint32_t ok(bool v) { return v ? 0 : OD_ACTOR_SPRITES_READ_FAILED; }
  // Held by reference, so the reader must outlive this object.
  const WorldGuestReader& r_;
  uint32_t reads_ = 0, bytes_ = 0;
};

// The return address is compared without its segment bits. The drawing area may be a single column
// or row, since its edges may be equal but not reversed.
bool source_valid(const ActorSpriteSource& s) {
  return s.token && s.routine == OD_ACTOR_SPRITES_ROUTINE && s.site == OD_ACTOR_SPRITES_SITE &&
         (s.return_address & 0x1FFFFFFFu) == (OD_ACTOR_SPRITES_CALLER & 0x1FFFFFFFu) && s.projection_distance &&
         s.complete[0] && s.complete[1] && s.area_left <= s.area_right && s.area_right <= 1023 &&
         s.area_top <= s.area_bottom && s.area_bottom <= 1023 && s.offset_x >= -1024 && s.offset_x <= 1023 &&
         s.offset_y >= -1024 && s.offset_y <= 1023 && s.window_mask_x <= 31 && s.window_mask_y <= 31 &&
         s.window_offset_x <= 31 && s.window_offset_y <= 31;
}

uint32_t read_matrix(Reads& g, uint32_t a, Host3dMatrix* m) {
  uint32_t w[8];
  for (uint32_t k = 0; k < 8; ++k)
    if (uint32_t c = g.u32(a + 4 * k, &w[k])) return c;
  // Copied only once all eight words have arrived, so a failed read leaves the matrix untouched.
  // The host struct must have the guest's 32-byte layout.
  std::memcpy(m, w, sizeof w);
  return 0;
}

uint32_t read_corners(Reads& g, uint32_t a, uint16_t out[16]) {
  if (uint32_t c = g.range(OD_ACTOR_SPRITES_RANGE_CORNERS, a, 32)) return c;
  for (uint32_t k = 0; k < 16; ++k)
    if (uint32_t c = g.u16(a + 2 * k, &out[k])) return c;
  return 0;
}

// Reads one part of a 24-byte array element; the assignments chained by || stop at the first
// failing read and keep its code.
uint32_t read_part(Reads& g, uint32_t a, ActorSpritePart* p) {
  uint32_t xy = 0;
  uint32_t c = 0;
  if ((c = g.u32(a, &xy)) || (c = g.u8(a + 4, &p->u)) || (c = g.u8(a + 5, &p->v)) || (c = g.u8(a + 6, &p->width)) ||
      (c = g.u8(a + 7, &p->height)) || (c = g.u8(a + 8, &p->extra_width)) || (c = g.u8(a + 9, &p->extra_height)) ||
      (c = g.u16(a + 10, &p->texture_page)) || (c = g.u16(a + 12, &p->clut)) || (c = g.u32(a + 16, &p->colour)) ||
      (c = g.u32(a + 20, &p->flags)))
    return c;
  // One word carries both coordinates, x in the low half and y in the high half, each signed:
  // 0xFFF00008 gives x = 8 and y = -16.
  p->x = int16_t(xy), p->y = int16_t(xy >> 16);
  return 0;
}

// Rx(a1) . Ry(a2) . Rz(a3) from the guest's sine table, products >> 12.
uint32_t slot_rotation(Reads& g, const uint16_t angles[3], bool mirrored, int16_t r[3][3]) {
  int32_t S[3], K[3];
  for (int i = 0; i < 3; ++i) {
    uint32_t a = angles[i] & 0xFFF;
    // Mirroring negates only the third angle, modulo the 4096 steps of a turn: 0x100 becomes
    // 0xF00, and 0 stays 0.
    if (i == 2 && mirrored) a = (0u - a) & 0xFFF;
    const uint32_t address = OD_ACTOR_SPRITES_SINE_TABLE + 4 * a;
    uint32_t w = 0, c = 0;
    if ((c = g.range(OD_ACTOR_SPRITES_RANGE_SINE, address, 4)) || (c = g.u32(address, &w))) return c;
    // Each table word packs the sine in its low half and the cosine in its high half, so one read
    // serves both.
    S[i] = int16_t(w), K[i] = int16_t(w >> 16);
  }
  const int32_t S1 = S[0], K1 = K[0], S2 = S[1], K2 = K[1], S3 = S[2], K3 = K[2];
  // Each product is shifted on its own before it is added or subtracted. Merging the shifts would
  // alter low bits: two products of 2048 give 0 + 0 here, but 1 if summed first.
  const int32_t T1 = ((-S2) * K3) >> 12, T2 = ((-S2) * S3) >> 12;
  const int32_t m[3][3] = {
      {(K2 * K3) >> 12, (-(S3 * K2)) >> 12, S2},
      {((S3 * K1) >> 12) - ((T1 * S1) >> 12), ((S1 * T2) >> 12) + ((K3 * K1) >> 12), (S1 * (-K2)) >> 12},
      {((S3 * S1) >> 12) + ((T1 * K1) >> 12), ((K3 * S1) >> 12) - ((K1 * T2) >> 12), (K2 * K1) >> 12},
  };
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = int16_t(m[i][j]);
  return 0;
}

// Reads only the slots whose bit is set in used, that is, those some part refers to. The slots of
// e must be zero on entry, because skipped ones are not written.
uint32_t read_slots(Reads& g, uint32_t table, uint8_t used, ActorSpriteEntry& e) {
  if (table % 2) return OD_ACTOR_SPRITES_RANGE;
  for (uint32_t s = 0; s < OD_ACTOR_SPRITES_SLOTS; ++s) {
    if (!(used >> s & 1)) continue;
    const uint32_t a = table + 8 * s;
    if (!in_ram(a, 8)) return OD_ACTOR_SPRITES_RANGE;
    if (uint32_t c = g.range(OD_ACTOR_SPRITES_RANGE_SLOT, a, 8)) return c;
    uint16_t h[4];
    for (uint32_t k = 0; k < 4; ++k)
      if (uint32_t c = g.u16(a + 2 * k, &h[k])) return c;
    ActorSpriteSlot& slot = e.slots[s];
    // A slot with no offset and no third angle stays inactive, even if its other two angles are
    // nonzero.
    if (h[0] == 0 && h[3] == 0) continue;
    slot.active = 1;
    // The first halfword holds two signed bytes, x low and y high. The shift can reach 31, hence
    // the 64-bit arithmetic.
    const int64_t x = int8_t(h[0]), y = int8_t(h[0] >> 8), unit = int64_t(1) << e.shift;
    slot.dx = h[0] ? int32_t(int64_t(e.scale) * (x * unit) / 4096) : 0;
    // Division truncates toward zero, unlike a right shift: scale 1000, y = -1 and shift 0 give
    // -1000 / 4096 = 0, where >> 12 would give -1.
    slot.dy = int32_t(int64_t(e.scale) * (y * unit) / 4096);
    if (e.mirror) slot.dx = -slot.dx;
    if (uint32_t c = slot_rotation(g, h + 1, e.mirror, slot.rotation)) return c;
  }
  // Reached only when all the used slots were read, and set even if each of them turned out
  // inactive.
  e.slot_transforms = 1;
  return 0;
}

// Translates the codes of the adapt and build calls into this interface's own; 1 and any unlisted
// code become INVALID.
uint32_t mapped(uint32_t code) {
  switch (code) {
    case 0: return OD_ACTOR_SPRITES_OK;
    case 2: return OD_ACTOR_SPRITES_UNSUPPORTED;
    case 3: return OD_ACTOR_SPRITES_DOES_NOT_FIT;
    case 4: return OD_ACTOR_SPRITES_BUILD_FAILED;
    default: return OD_ACTOR_SPRITES_INVALID;
  }
}

// Keeps the entry beside the parts it points at. After read_actor, entry.parts points into this
// same object, so a plain copy would still refer to the original's parts.
struct Capture {
  ActorSpriteEntry entry;
  ActorSpritePart parts[OD_ACTOR_SPRITES_MAX_PARTS];
  Host3dMatrix camera;
  uint32_t descriptor, part_array;
};

uint32_t read_actor(Reads& g, const ActorSpriteSource& s, Capture& cap, ActorSpriteBatch& b) {
  ActorSpriteEntry& e = cap.entry;
  const uint32_t a = s.s0;
  uint32_t c = 0, flags = 0, counts = 0, mirror_word = 0, camera_x = 0, camera_z = 0;
  int16_t scale = 0, ix = 0, iy = 0, iz = 0, fx = 0, fy = 0, fz = 0;
  // The descriptor's address comes from the actor, so this word has to be read before the
  // descriptor's range can be checked.
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_ACTOR, a, 176)) || (c = g.u32(a + 32, &cap.descriptor))) return c;
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_DESCRIPTOR, cap.descriptor, 64))) return c;
  if ((c = g.u32(a + 60, &flags)) || (c = g.u32(a + 64, &counts)) || (c = g.u32(a + 172, &mirror_word)) ||
      (c = g.s16(a + 44, &scale)) || (c = g.s16(a + 2, &ix)) || (c = g.s16(a + 6, &iy)) || (c = g.s16(a + 10, &iz)) ||
      (c = g.range(OD_ACTOR_SPRITES_RANGE_GLOBALS, OD_ACTOR_SPRITES_CAMERA_X, 12)) || (c = g.s16(a + 0, &fx)) ||
      (c = g.s16(a + 4, &fy)) || (c = g.s16(a + 8, &fz)) || (c = g.u32(OD_ACTOR_SPRITES_CAMERA_X, &camera_x)) ||
      (c = g.u32(OD_ACTOR_SPRITES_CAMERA_Z, &camera_z)) || (c = g.s16(a + 132, &e.ground_height)))
    return c;
  // The shift is done unsigned because left-shifting a negative int is not portable. A value of 3
  // becomes 12288, and z is negated as well, giving -12288.
  e.x = int32_t(uint32_t(int32_t(ix)) << 12);
  e.y = int32_t(uint32_t(int32_t(iy)) << 12);
  e.z = -int32_t(uint32_t(int32_t(iz)) << 12);
  // The camera's fractional position realigns the actor's.
  e.fx = int32_t(uint16_t((camera_x & 0xFFF) << 4)) + fx;
  e.fy = fy;
  // The camera's low 12 bits are widened to 16, then added for x but subtracted for z. With camera
  // bits 0x800 (0x8000 once widened), a fraction of 100 becomes 32868 in x and -32668 in z.
  e.fz = fz - int32_t(uint16_t((camera_z & 0xFFF) << 4));
  e.scale = scale;
  e.ground_pass = (flags >> 2) & 1;
  e.mirror = (flags >> 3) & 1;
  e.flip = (flags >> 4) & 1;
  e.hidden_slots = uint8_t(flags >> 8);
  e.slot_ordering = (flags >> 27) & 1;
  // Six bits limit the count to 63, which bounds the index into cap.parts below.
  e.part_count = (counts >> 2) & 0x3F;
  e.shift = (counts >> 8) & 0x1F;
  e.anchor_mirror = (mirror_word >> 2) & 1;
  e.enabled[0] = e.enabled[1] = 1;

  uint32_t table = 0;
  uint8_t ax = 0, ay = 0;
  if ((c = read_matrix(g, cap.descriptor + 12, &e.matrix)) || (c = g.u32(cap.descriptor + 48, &cap.part_array)) ||
      (c = g.u32(cap.descriptor + 52, &table)) || (c = g.u8(cap.descriptor + 60, &ax)) ||
      (c = g.u8(cap.descriptor + 61, &ay)))
    return c;
  e.anchor_x = int8_t(ax), e.anchor_y = int8_t(ay);
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_PARTS, cap.part_array, 24 * e.part_count))) return c;
  uint8_t used = 0;
  for (uint32_t k = 0; k < e.part_count; ++k) {
    if ((c = read_part(g, cap.part_array + 24 * k, &cap.parts[k]))) return c;
    // The low three bits of a part's flags name its slot: flags 0x0A select slot 2 and set bit
    // 0x04.
    used |= uint8_t(1u << (cap.parts[k].flags & 7));
  }
  e.parts = cap.parts;
  // Without a table the slots stay zero and slot_transforms stays clear.
  if (used && table && (c = read_slots(g, table, used, e))) return c;

  // The corner blocks start out as what guest memory holds now; place overwrites the block of each
  // kind that keeps a record.
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_CAMERA, OD_ACTOR_SPRITES_CAMERA_MATRIX, 32)) ||
      (c = read_matrix(g, OD_ACTOR_SPRITES_CAMERA_MATRIX, &cap.camera)) ||
      (c = read_corners(g, OD_ACTOR_SPRITES_STANDING_CORNERS, b.standing_expected)) ||
      (c = read_corners(g, OD_ACTOR_SPRITES_GROUND_CORNERS, b.ground_expected)))
    return c;
  b.standing_address = OD_ACTOR_SPRITES_STANDING_CORNERS;
  b.ground_address = OD_ACTOR_SPRITES_GROUND_CORNERS;
  return 0;
}

// The scene points at cap.entry rather than copying it, so cap must outlive the scene.
ActorSpriteScene scene_of(const ActorSpriteSource& s, const Capture& cap) {
  ActorSpriteScene scene{};
  // Relies on the state beginning with the matrix's rotation and translation in the same layout.
  std::memcpy(&scene.state, &cap.camera, sizeof cap.camera);
  scene.state.screen_offset_x = s.screen_offset_x;
  scene.state.screen_offset_y = s.screen_offset_y;
  scene.state.projection_distance = s.projection_distance;
  scene.state.depth_cue_slope = s.depth_cue_slope;
  scene.state.depth_cue_base = s.depth_cue_base;
  scene.state.average_z_scale = uint32_t(int32_t(s.zsf4));
  RenderMaterial& m = scene.material;
  m.area_left = s.area_left, m.area_top = s.area_top, m.area_right = s.area_right, m.area_bottom = s.area_bottom;
  m.offset_x = s.offset_x, m.offset_y = s.offset_y;
  m.window_mask_x = s.window_mask_x, m.window_mask_y = s.window_mask_y;
  m.window_offset_x = s.window_offset_x, m.window_offset_y = s.window_offset_y;
  m.dither = s.dither, m.set_mask = s.set_mask, m.check_mask = s.check_mask;
  m.textured = 1;
  scene.entries = &cap.entry;
  scene.entry_count = 1;
  return scene;
}

bool word_in_ram(uint32_t a) { return a % 4 == 0 && in_ram(a, 4); }

// Steps 9 and 10: the records that fit below the limit, placed one packet
// after another and linked where the guest links them.
uint32_t place(const ActorSpriteSource& s, const ActorSpriteEntry& e, uint32_t base, uint32_t cursor, uint32_t limit,
               ActorSpriteRecord* records, uint32_t& count, ActorSpriteBatch& b) {
  uint32_t standing = 0;
  for (uint32_t k = 0; k < count; ++k) standing += records[k].kind == OD_ACTOR_SPRITE_STANDING;
  // Room is reserved for every part, not just for the records built, so each kind is kept or
  // dropped as a whole.
  const uint64_t n = uint64_t(kPacketBytes) * e.part_count;
  const bool standing_fit = uint64_t(cursor) + n < limit;
  // Ground records must fit after the standing ones. With 3 parts and 2 standing records, standing
  // needs the limit above cursor + 120 and ground above cursor + 200, so a limit of exactly cursor
  // + 200 keeps only the standing records.
  const bool ground_fit = e.ground_pass && uint64_t(cursor) + n + uint64_t(kPacketBytes) * standing < limit;
  uint32_t kept = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const bool fits = records[k].kind == OD_ACTOR_SPRITE_STANDING ? standing_fit : ground_fit;
    if (!fits) continue;
    // Compacts in place; kept never passes k, so no record is overwritten before it has been
    // examined.
    if (kept != k) records[kept] = records[k];
    ActorSpriteRecord& r = records[kept];
    r.packet = cursor + kPacketBytes * kept;
    uint32_t entry = s.s1;
    if (r.kind == OD_ACTOR_SPRITE_STANDING && e.slot_ordering) {
      // Slot ordering moves a standing record back one word per slot, so slot 3 links at s1 - 12.
      // This test keeps the subtraction from wrapping.
      if (4u * r.slot > entry) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
      entry -= 4u * r.slot;
    }
    if (entry < base || entry > base + kOrderingBytes - 4 || (entry - base) % 4) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
    if (!word_in_ram(r.packet) || !in_ram(r.packet, kPacketBytes)) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
    r.entry = entry;
    if (r.kind == OD_ACTOR_SPRITE_STANDING) {
      // Each kept record replaces the previous corners, so the last one of its kind decides what
      // is expected.
      std::memcpy(b.standing_expected, r.corners, sizeof b.standing_expected);
      b.standing_kind = 3, b.standing_set = 1;
    } else {
      std::memcpy(b.ground_expected, r.corners, sizeof b.ground_expected);
      b.ground_kind = 5, b.ground_set = 1;
    }
    ++kept;
  }
  count = kept;
  return 0;
}

uint32_t prepare(const ActorSpriteSource& s, Reads& g, ActorSpriteRecord* records, uint32_t capacity,
                 ActorSpriteBatch& b) {
  static Capture cap;  // the parts the entry points at; guest thread only
  // Clears what the previous call left in the static storage; read_slots depends on this for
  // inactive slots.
  std::memset(&cap, 0, sizeof cap);
  if (uint32_t c = read_actor(g, s, cap, b)) return c;
  const ActorSpriteScene scene = scene_of(s, cap);
  ActorAnchor anchor;
  if (uint32_t c = od_world_actor_sprites_adapt_actor(&scene, 0, &anchor)) return mapped(c);
  // The adapted transform must match the descriptor's matrix bit for bit. Eighteen bytes cover the
  // nine rotation halfwords and leave out the padding before the translation.
  if (!anchor.visible || std::memcmp(anchor.standing.rotation, cap.entry.matrix.rotation, 18) != 0 ||
      std::memcmp(anchor.standing.translation, cap.entry.matrix.translation, 12) != 0)
    return OD_ACTOR_SPRITES_UNSUPPORTED;

  uint32_t header = 0, base = 0, cursor = 0, limit = 0, c = 0;
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_GLOBALS, OD_ACTOR_SPRITES_RENDER_HEADER, 4)) ||
      (c = g.u32(OD_ACTOR_SPRITES_RENDER_HEADER, &header)) ||
      (c = g.range(OD_ACTOR_SPRITES_RANGE_ORDERING_BASE, header + 112, 4)) || (c = g.u32(header + 112, &base)))
    return c;
  if (base % 4 || !in_ram(base, kOrderingBytes)) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
  // The table holds 4096 words, so 4095 is the last index. The entry derived from depth must equal
  // the caller's s1: index 10 requires base + 40.
  if (anchor.ordering_index > 4095 || base + 4 * anchor.ordering_index != s.s1) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
  if ((c = g.range(OD_ACTOR_SPRITES_RANGE_GLOBALS, OD_ACTOR_SPRITES_PACKET_CURSOR, 4)) ||
      (c = g.u32(OD_ACTOR_SPRITES_PACKET_CURSOR, &cursor)) ||
      (c = g.range(OD_ACTOR_SPRITES_RANGE_GLOBALS, OD_ACTOR_SPRITES_PACKET_LIMIT, 4)) ||
      (c = g.u32(OD_ACTOR_SPRITES_PACKET_LIMIT, &limit)))
    return c;
  if (!word_in_ram(cursor) || !word_in_ram(limit)) return OD_ACTOR_SPRITES_DOES_NOT_FIT;

  uint32_t count = 0;
  if ((c = od_world_actor_sprites_build(&scene, records, capacity, &count))) return mapped(c);
  if ((c = place(s, cap.entry, base, cursor, limit, records, count, b))) return c;
  const uint64_t end = uint64_t(cursor) + uint64_t(kPacketBytes) * count;
  // Rejects packets that would overlap the ordering table. Both spans are half-open, so touching
  // ends are allowed, and an empty batch has nothing to collide.
  if (count && end > base && cursor < uint64_t(base) + kOrderingBytes) return OD_ACTOR_SPRITES_DOES_NOT_FIT;
  if (g.reads() > OD_ACTOR_SPRITES_MAX_READS || g.bytes() > OD_ACTOR_SPRITES_MAX_BYTES) return OD_ACTOR_SPRITES_RANGE;

  b.token = s.token;
  b.actor = s.s0;
  b.descriptor = cap.descriptor;
  b.part_array = cap.part_array;
  b.cursor_before = cursor;
  // Equals cursor_before when no record was kept.
  b.cursor_after = uint32_t(end);
  b.limit = limit;
  b.record_count = count;
  b.commit_site = OD_ACTOR_SPRITES_COMMIT_SITE;
  b.reads = g.reads();
  b.bytes_read = g.bytes();
  b.has_records = count != 0;
  b.complete[0] = b.complete[1] = 1;
  return 0;
}

}  // namespace

uint32_t od_world_actor_sprites_native_prepare(const ActorSpriteSource* source, const WorldGuestReader* reader,
                                               ActorSpriteRecord* records, uint32_t capacity, ActorSpriteBatch* batch,
                                               uint64_t token) {
  if (!batch) return OD_ACTOR_SPRITES_INVALID;
  // Cleared before the remaining checks, so a failed call leaves a zeroed batch rather than stale
  // contents.
  std::memset(batch, 0, sizeof *batch);
  if (!source || !reader || !records || !reader->read8 || !reader->read16 || !reader->read32 || !reader->range)
    return OD_ACTOR_SPRITES_INVALID;
  if (!source_valid(*source) || token != source->token) return OD_ACTOR_SPRITES_INVALID;
  // The reader's sequence must equal the call's token, which ties its reads to this call.
  if (!reader->valid || reader->sequence != source->token) return OD_ACTOR_SPRITES_READER;
  if (source->s0 % 4 || !in_ram(source->s0, 176)) return OD_ACTOR_SPRITES_RANGE;
  Reads g(*reader);
  // Filled locally and copied out on success only. The records array has no such protection: a
  // late failure can leave it partly written.
  ActorSpriteBatch b{};
  if (uint32_t c = prepare(*source, g, records, capacity, b)) return c;
  *batch = b;
  return OD_ACTOR_SPRITES_OK;
}
