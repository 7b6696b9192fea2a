// Field character source capture (see source_capture.h): the bounded reader,
// the capture's steps in the order the checks must fail, and the record's
// eight-lane digest. Every guest read goes through the bounded reader, so a
// capture never reads more than 64 words and never touches the packet or
// the ordering-table entry it is about to be compared with. Nothing is
// written to guest memory.
#include "game/producers/field_character/source_capture.h"

#include <cstring>
#include <initializer_list>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_character/source_reader.h"

namespace {

constexpr uint64_t kRamEnd = 0x200000u;
constexpr uint32_t kScratchpad = 0x1F800000u;
constexpr uint32_t kScratchpadEnd = 0x1F800400u;

// The game's globals the capture reads.
constexpr uint32_t kGlobalFlag = 0x8004F37Cu;
constexpr uint32_t kOrderingShift = 0x80050100u;
constexpr uint32_t kActorCount = 0x800ADBFCu;
constexpr uint32_t kActorTable = 0x800AFB10u;
constexpr uint32_t kProjectionDistance = 0x800AF9F8u;
constexpr uint32_t kWorldMatrix = 0x800AFA64u;
constexpr uint32_t kLargeScale = 0x800B2268u;
constexpr uint32_t kActorStride = 92u;
// Both slots are offsets from the request's stack pointer: the first word holds the ordering-table
// entry's address, the second the index of the buffer in use.
constexpr uint32_t kOrderingSlot = 0xD0u;
constexpr uint32_t kBufferSlot = 0xD8u;


// Accepts addresses whose top three bits are 000, 100 or 101, so 0x00000000, 0x80000000 and
// 0xA0000000 bases pass, while 0x20000000 or 0xC0000000 does not. The scratchpad at 0x1F800000
// passes too, because its top bits are 000.
bool accepted_segment(uint32_t address) { return (address & 0x60000000u) == 0 || (address >> 29) == 5u; }

// length bytes at address lie inside the 2 MiB of main RAM.
bool in_ram(uint32_t address, uint32_t length) {
  // The sum is 64-bit so a large length cannot wrap back under the limit. A four-byte range at
  // physical 0x1FFFFC ends exactly at 0x200000 and is accepted; one at 0x1FFFFD is not.
  return accepted_segment(address) && uint64_t(od_render_runtime_physical(address)) + length <= kRamEnd;
}

bool in_scratchpad(uint32_t address, uint32_t length) {
  const uint32_t p = od_render_runtime_physical(address);
  return p >= kScratchpad && uint64_t(p) + length <= kScratchpadEnd;
}

// Treats both ranges as half-open, so neighbours do not collide: a word at 100 does not overlap a
// range starting at 104, but one at 101 does.
bool overlaps(uint32_t p, uint32_t width, uint32_t base, uint32_t length) {
  return uint64_t(p) < uint64_t(base) + length && uint64_t(base) < uint64_t(p) + width;
}


bool all_zero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (bytes[i]) return false;
  return true;
}

// The checks every read shares: the budget, the segment, the RAM bounds
// (with the two scratchpad stack words as the only exception) and the
// packet and ordering-table words that must never be read.
bool read_allowed(const FieldCharacterSourceReader& r, uint32_t address, uint32_t width) {
  // The count is tested before the read, so the 64th read still passes and the 65th is refused.
  if (r.read_count >= OD_FIELD_CHARACTER_SOURCE_MAX_READS || !accepted_segment(address)) return false;
  const uint32_t p = od_render_runtime_physical(address);
  if (uint64_t(p) + width > kRamEnd) {
    const uint32_t sp = r.request->stack_pointer;
    const bool stack_word = od_render_runtime_same_address(address, sp + kOrderingSlot) || od_render_runtime_same_address(address, sp + kBufferSlot);
    // This wraps for an address below the scratchpad, which does no harm because in_scratchpad
    // rejects that address before the offset is looked at. Bytes 16 to 23 of the scratchpad stay
    // refused even when they are a stack slot.
    const uint32_t offset = p - kScratchpad;
    if (width != 4 || !stack_word || !in_scratchpad(address, 4) || (offset >= 16 && offset <= 23)) return false;
  }
  // A zero packet means its address is not worked out yet. capture_steps sets it right after the
  // buffer index is read, so the reads that follow are held to this rule.
  if (r.packet && overlaps(p, width, od_render_runtime_physical(r.packet), 40)) return false;
  if (r.ordering_table_known && overlaps(p, width, od_render_runtime_physical(r.ordering_table), 4)) return false;
  return true;
}

// Address whitelist for word reads; it widens as the capture learns its pointers. A new word read
// in capture_steps also needs its offset here, or the capture ends with OD_FC_CAPTURE_REFUSED.
bool word_permitted(const FieldCharacterSourceReader& r, uint32_t address) {
  static constexpr uint32_t kFixed[] = {kGlobalFlag, kOrderingShift, kActorCount,
                                        kActorTable, kLargeScale,    kProjectionDistance};
  for (uint32_t fixed : kFixed)
    if (od_render_runtime_same_address(address, fixed)) return true;
  const uint32_t p = od_render_runtime_physical(address);
  // The two block ranges, eight matrix words and eight corner words, need the alignment test
  // because a range check alone would also let in addresses between words. The other entries are
  // exact matches.
  if ((address & 3u) == 0) {
    if (p >= od_render_runtime_physical(kWorldMatrix) && p < od_render_runtime_physical(kWorldMatrix) + 32u) return true;
    const uint32_t q = od_render_runtime_physical(r.quad_base);
    if (p >= q && uint64_t(p) < uint64_t(q) + 32u) return true;
  }
  const uint32_t sp = r.request->stack_pointer;
  if (od_render_runtime_same_address(address, sp + kOrderingSlot) || od_render_runtime_same_address(address, sp + kBufferSlot)) return true;
  for (uint32_t offset : {4u, 8u, 32u, 40u, 76u, 88u})
    if (od_render_runtime_same_address(address, r.entry + offset)) return true;
  // Offsets from pointer_c count only once it has been read; before that it is zero and would open
  // low RAM addresses instead.
  if (r.pointer_c_known)
    for (uint32_t offset : {0u, 4u, 20u, 80u, 84u, 88u})
      if (od_render_runtime_same_address(address, r.pointer_c + offset)) return true;
  return false;
}

// Halfwords have their own list, so an address allowed as a word is not thereby readable as a
// halfword. It holds the height at pointer_a + 132 and the three scale values.
bool half_permitted(const FieldCharacterSourceReader& r, uint32_t address) {
  if (r.pointer_a_known && od_render_runtime_same_address(address, r.pointer_a + 132u)) return true;
  if (r.pointer_c_known)
    for (uint32_t offset : {244u, 246u, 248u})
      if (od_render_runtime_same_address(address, r.pointer_c + offset)) return true;
  return false;
}

struct DigestLane {
  uint32_t seed;
  uint32_t shift;
};
constexpr DigestLane kLanes[8] = {{0x811C9DC5u, 13}, {0x9E3779B9u, 14}, {0x85EBCA6Bu, 15}, {0xC2B2AE35u, 16},
                                  {0x27D4EB2Fu, 13}, {0x165667B1u, 14}, {0xD3A2646Cu, 15}, {0xFD7046C5u, 16}};

// The record's covered byte ranges [first, last], ascending; the gaps are
// padding and the digest itself.
struct ByteRange {
  uint16_t first, last;
};
// Both ends are inclusive. The first gap, 92 to 95, is pad0; the digest at 412 to 443 is skipped
// between the last two ranges, while the seal after it is covered. A change to the record's layout
// must be matched here, or new bytes go unprotected or padding enters the digest.
constexpr ByteRange kCovered[] = {{0, 91},    {96, 157},  {160, 233}, {236, 249}, {252, 274}, {276, 301},
                                  {304, 321}, {324, 342}, {344, 364}, {368, 411}, {444, 445}};

}  // namespace

uint32_t field_character_source_read32_internal(FieldCharacterSourceReader* r, uint32_t address, uint32_t* out) {
  // Both checks run before the guest callback, so a refused address is not touched. The counters
  // below move only after a successful read.
  if (!read_allowed(*r, address, 4) || !word_permitted(*r, address)) return OD_FC_CAPTURE_REFUSED;
  if (!r->guest->read32(r->guest->ctx, address, out)) return OD_FC_CAPTURE_READ_FAILED;
  r->read_count += 1;
  r->bytes_read += 4;
  return OD_FC_CAPTURE_OK;
}

uint32_t field_character_source_read16_internal(FieldCharacterSourceReader* r, uint32_t address, uint16_t* out) {
  if (!read_allowed(*r, address, 2) || !half_permitted(*r, address)) return OD_FC_CAPTURE_REFUSED;
  if (!r->guest->read16(r->guest->ctx, address, out)) return OD_FC_CAPTURE_READ_FAILED;
  r->read_count += 1;
  r->bytes_read += 2;
  return OD_FC_CAPTURE_OK;
}

bool od_field_character_guest_read16(PsxCpuContext* ctx, uint32_t address, uint16_t* out) {
  if (!ctx || !ctx->load16 || !out) return false;
  *out = uint16_t(ctx->load16(address));
  return true;
}

bool od_field_character_guest_read32(PsxCpuContext* ctx, uint32_t address, uint32_t* out) {
  if (!ctx || !ctx->load32 || !out) return false;
  *out = ctx->load32(address);
  return true;
}

namespace {

bool request_sane(const FieldCharacterCaptureRequest& q) {
  // binding_generation, binding_sequence and vram_mutation_serial are not tested here, so zero is
  // accepted for them.
  if (!q.capture_sequence || !q.binding_generation_second || !q.binding_kind || !q.producer_pc) return false;
  if (all_zero(q.game_identity, 32) || all_zero(q.manifest_identity, 32)) return false;
  // Area edges are inclusive, so x0 equal to x1 is a valid one-pixel-wide area.
  if (q.area_x0 > q.area_x1 || q.area_x1 > 1023 || q.area_y0 > q.area_y1 || q.area_y1 > 1023) return false;
  if (q.offset_x < -1024 || q.offset_x > 1023 || q.offset_y < -1024 || q.offset_y > 1023) return false;
  for (uint8_t w : {q.window_mask_x, q.window_mask_y, q.window_offset_x, q.window_offset_y})
    if (w > 31) return false;
  return q.dither <= 1 && q.mask_set <= 1 && q.mask_check <= 1;
}

// A stack word the capture reads: no wrap, and inside RAM or the scratchpad.
bool stack_word_valid(uint32_t sp, uint32_t offset) {
  // Rejects a slot that would run past the top of the 32-bit address space, before the 32-bit
  // addition below could wrap to a low address.
  if (uint64_t(sp) + offset + 4u > 0x100000000ull) return false;
  const uint32_t a = sp + offset;
  return accepted_segment(a) && (in_ram(a, 4) || in_scratchpad(a, 4));
}

// A refused or failed read ends the capture with its result at once.
#define FC_READ32(address, out)                                                                 \
  do {                                                                                          \
    const uint32_t read_result = field_character_source_read32_internal(&r, (address), (out)); \
    if (read_result) return read_result;                                                        \
  } while (0)
// Both macros return from the enclosing function and expect a reader named r in scope, so they
// work only inside capture_steps.
#define FC_READ16(address, out)                                                                 \
  do {                                                                                          \
    const uint32_t read_result = field_character_source_read16_internal(&r, (address), (out)); \
    if (read_result) return read_result;                                                        \
  } while (0)

// Fills s from checked guest reads. An early return leaves s partly filled, which is harmless
// because the caller copies it out only on success. Eligibility is recorded in flags and does not
// stop the capture; the caller turns it into a result.
uint32_t capture_steps(const FieldCharacterCaptureRequest& q, FieldCharacterSourceReader& r, FieldCharacterSource& s) {
  const uint32_t sp = q.stack_pointer;
  if (!stack_word_valid(sp, kOrderingSlot) || !stack_word_valid(sp, kBufferSlot)) return OD_FC_CAPTURE_REFUSED;

  uint32_t buffer = 0;
  FC_READ32(sp + kBufferSlot, &buffer);
  // The guest's own index must agree with the request and be 0 or 1, since it selects the packet
  // address next.
  if (buffer != q.buffer_index || buffer > 1) return OD_FC_CAPTURE_INCONSISTENT;

  // The corners take the first 32 bytes at quad_base and one 40-byte packet per buffer follows:
  // buffer 0 gives quad_base + 32, buffer 1 gives quad_base + 72. The 64-bit sum lets the next
  // line see a wrap.
  const uint64_t packet = uint64_t(q.quad_base) + 40u * buffer + 32u;
  if (packet + 40u > 0x100000000ull || !in_ram(uint32_t(packet), 40)) return OD_FC_CAPTURE_REFUSED;
  r.packet = uint32_t(packet);
  FC_READ32(sp + kOrderingSlot, &r.ordering_table);
  // Set only after the slot has been read, so that read is not tested against an address still
  // being fetched. From here on the table entry itself is off limits.
  r.ordering_table_known = true;
  if (!in_ram(r.ordering_table, 4)) return OD_FC_CAPTURE_REFUSED;

  uint32_t global_flag = 0, count = 0, table = 0;
  FC_READ32(kGlobalFlag, &global_flag);
  FC_READ32(kActorCount, &count);
  FC_READ32(kActorTable, &table);
  // 0x2C8590B is 0xFFFFFFFF / 92 rounded down, the largest index whose byte offset still fits in
  // 32 bits.
  if (count == 0 || q.actor_index > 0x2C8590Bu || q.actor_index >= count) return OD_FC_CAPTURE_INCONSISTENT;
  const uint64_t entry = uint64_t(table) + uint64_t(kActorStride) * q.actor_index;
  // The entry computed from the guest's table must name the same location as the request's
  // actor_entry. This has to come before the reads below, which go through r.entry, taken from the
  // request.
  if (entry > 0xFFFFFFFFull || !od_render_runtime_same_address(uint32_t(entry), q.actor_entry) || !in_ram(uint32_t(entry), kActorStride))
    return OD_FC_CAPTURE_INCONSISTENT;

  uint32_t quad_base = 0;
  FC_READ32(r.entry + 4u, &r.pointer_a);
  r.pointer_a_known = true;
  FC_READ32(r.entry + 8u, &quad_base);
  FC_READ32(r.entry + 76u, &r.pointer_c);
  r.pointer_c_known = true;
  // The lengths reach the end of the last field read through each pointer: 132 + 2 and 248 + 2.
  // Checking here covers the later reads in one place.
  if (!od_render_runtime_same_address(quad_base, q.quad_base) || !in_ram(r.pointer_a, 134) || !in_ram(r.pointer_c, 250))
    return OD_FC_CAPTURE_INCONSISTENT;

  s.header = OD_FIELD_CHARACTER_SOURCE_HEADER;
  std::memcpy(s.game_identity, q.game_identity, 32);
  std::memcpy(s.manifest_identity, q.manifest_identity, 32);
  s.producer_pc = q.producer_pc;
  s.binding_kind = q.binding_kind;
  s.actor_index = q.actor_index;
  s.actor_count = count;
  s.actor_valid = 1;
  s.capture_sequence = q.capture_sequence;
  s.binding_generation = q.binding_generation;
  s.binding_generation_second = q.binding_generation_second;
  s.binding_sequence = q.binding_sequence;
  s.vram_mutation_serial = q.vram_mutation_serial;

  const uint32_t a = r.pointer_a, c = r.pointer_c, e = r.entry;
  FC_READ32(e + 88u, &s.mode_word);
  FC_READ32(c + 0u, &s.state_words[0]);
  FC_READ32(c + 4u, &s.state_words[1]);
  FC_READ32(c + 20u, &s.state_words[2]);
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t word = 0;
    FC_READ32(c + 80u + 4u * k, &word);
    // Keeps only the low half and reads it as signed: 0x0000F000 becomes -4096.
    s.up[k] = int16_t(word & 0xFFFFu);
  }
  uint32_t word = 0;
  uint16_t half = 0;
  FC_READ32(e + 32u, &word);
  s.position[0] = int32_t(word);
  FC_READ16(a + 132u, &half);
  s.position[1] = int16_t(half);
  FC_READ32(e + 40u, &word);
  s.position[2] = int32_t(word);
  for (uint32_t k = 0; k < 3; ++k) {
    FC_READ16(c + 244u + 2u * k, &half);
    s.scale[k] = int16_t(half);
  }
  uint32_t large = 0;
  FC_READ32(kLargeScale, &large);
  // Needs both the global and the actor's own bit 0x400; either one alone leaves the shift at 12.
  s.large_scale = (large != 0 && (s.state_words[0] & 0x400u)) ? 1 : 0;
  s.scale_shift = s.large_scale ? 14 : 12;

  // A flat 48 by 48 square around the origin. Any other x, y or z ends the capture as
  // inconsistent; the fourth halfword is kept in the record but not compared.
  static constexpr int16_t kCorners[4][3] = {{24, 0, 24}, {-24, 0, 24}, {24, 0, -24}, {-24, 0, -24}};
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t xy = 0, zp = 0;
    FC_READ32(q.quad_base + 8u * i, &xy);
    FC_READ32(q.quad_base + 8u * i + 4u, &zp);
    Host3dVertex& v = s.corners[i];
    // Each corner is two words with the first value in the low half: xy = 0x0000FFE8 gives x =
    // -24, y = 0.
    v = Host3dVertex{int16_t(xy & 0xFFFFu), int16_t(xy >> 16), int16_t(zp & 0xFFFFu), int16_t(zp >> 16)};
    if (v.x != kCorners[i][0] || v.y != kCorners[i][1] || v.z != kCorners[i][2]) return OD_FC_CAPTURE_INCONSISTENT;
  }

  uint32_t matrix[8] = {};
  for (uint32_t k = 0; k < 8; ++k) FC_READ32(kWorldMatrix + 4u * k, &matrix[k]);
  // Nine signed halfwords are packed two to a word, low half first. For k = 5 the value is the
  // high half of matrix[2] and goes to row 1, column 2; k = 8 takes the low half of matrix[4],
  // whose high half is the pad saved below.
  for (uint32_t k = 0; k < 9; ++k) {
    const uint32_t w = matrix[k / 2];
    s.world_rotation[k / 3][k % 3] = int16_t((k & 1) ? w >> 16 : w & 0xFFFFu);
  }
  s.world_matrix_pad = uint16_t(matrix[4] >> 16);
  for (uint32_t k = 0; k < 3; ++k) s.world_translation[k] = int32_t(matrix[5 + k]);
  s.world_valid = 1;
  uint32_t shift = 0, distance = 0;
  FC_READ32(kOrderingShift, &shift);
  FC_READ32(kProjectionDistance, &distance);
  // The record stores the distance in 16 bits, so a larger value is rejected rather than cut
  // short.
  if (distance > 0xFFFFu) return OD_FC_CAPTURE_INCONSISTENT;

  static constexpr uint32_t kMasks[5] = {0x60u, 0x40u, 0x102A00u, 0x10000u, 0x200002u};
  // The masks are stored so the digest covers them; the tests below use their own literals, so a
  // change must be made in both places.
  std::memcpy(s.eligibility_masks, kMasks, sizeof kMasks);
  s.global_flag_set = global_flag != 0;
  // Of the two bits in 0x60, bit 0x40 must be set and 0x20 clear: 0x40 passes, 0x60 and 0x20 fail.
  s.mode_eligible = (s.mode_word & 0x60u) == 0x40u;
  s.state_eligible =
      (s.state_words[0] & 0x10000u) == 0 && (s.state_words[1] & 0x102A00u) == 0 && (s.state_words[2] & 0x200002u) == 0;

  // The quad's fixed contract: the shadow texture and its colour.
  s.contract_valid = 1;
  s.status_mask = 0x1F;
  s.color[0] = s.color[1] = s.color[2] = 0x80;
  s.semi_transparent = 1;
  // The corners follow the order of kCorners and span a 16 by 16 texel square, with inclusive
  // edges 0 to 15 and 224 to 239.
  static constexpr uint8_t kU[4] = {0, 15, 0, 15}, kV[4] = {224, 224, 239, 239};
  std::memcpy(s.u, kU, 4);
  std::memcpy(s.v, kV, 4);
  // Split by the adapter's formulas, 0x5A gives page_x 10, page_y 1, blend_mode 2 and color_mode
  // 0.
  s.texture_page = 0x005A;
  s.clut_x = 256;
  s.clut_y = 243;
  s.projection_valid = 1;
  // In 16.16 these are 160 and 112.
  s.screen_offset_x = 0x00A00000;
  s.screen_offset_y = 0x00700000;
  s.projection_distance = uint16_t(distance);
  s.average_z_scale = 0x0100;
  s.projection_format = 0x0110;
  s.area_x0 = q.area_x0;
  s.area_y0 = q.area_y0;
  s.area_x1 = q.area_x1;
  s.area_y1 = q.area_y1;
  s.offset_x = q.offset_x;
  s.offset_y = q.offset_y;
  s.window_mask_x = q.window_mask_x;
  s.window_mask_y = q.window_mask_y;
  s.window_offset_x = q.window_offset_x;
  s.window_offset_y = q.window_offset_y;
  s.dither = q.dither;
  s.mask_set = q.mask_set;
  s.mask_check = q.mask_check;
  s.buffer_valid = 1;
  s.buffer_index = buffer;
  // Keeps the low five bits, so the later right shift of a 32-bit depth stays defined: a guest
  // value of 33 is stored as 1.
  s.ordering_shift = uint8_t(shift & 0x1Fu);
  s.ordering_valid[0] = s.ordering_valid[1] = 1;
  s.basis_shift = 12;
  s.matrix_shift = 12;
  s.unit = 4096;
  s.scale_factor = 3072;
  // Taken after the last guest read. A complete capture makes 40 reads, 36 words and 4 halfwords,
  // for 152 bytes.
  s.reads = r.read_count;
  s.bytes_read = r.bytes_read;
  s.checks[0] = s.checks[1] = s.checks[2] = s.checks[3] = 1;
  s.seal[0] = s.seal[1] = 1;
  // Must stay the last write to s: the seal, checks and counters above are covered, so changing
  // any of them afterwards would make the digest mismatch.
  od_field_character_source_digest(&s, reinterpret_cast<uint8_t*>(s.digest));
  return OD_FC_CAPTURE_OK;
}

#undef FC_READ32
#undef FC_READ16

}  // namespace

uint32_t od_field_character_source_capture(const FieldCharacterCaptureRequest* request,
                                           const FieldCharacterGuestReader* reader, FieldCharacterSource* out) {
  if (!out) return OD_FC_CAPTURE_BAD_REQUEST;
  std::memset(out, 0, sizeof *out);
  if (!request || !reader || !reader->read16 || !reader->read32 || !request_sane(*request))
    return OD_FC_CAPTURE_BAD_REQUEST;
  // Ties the reader to this one capture; a reader prepared for another sequence number is turned
  // away before any guest read.
  if (reader->valid != 1 || reader->sequence != request->capture_sequence) return OD_FC_CAPTURE_READER_MISMATCH;

  FieldCharacterSourceReader r{};
  r.request = request;
  r.guest = reader;
  r.entry = request->actor_entry;
  r.quad_base = request->quad_base;
  // Zeroed so reserved fields and the fields capture_steps does not set have a fixed value in the
  // digest.
  FieldCharacterSource s{};
  const uint32_t result = capture_steps(*request, r, s);
  // Leaves out all zero, so a failed capture exposes no half-built record.
  if (result) return result;
  std::memcpy(out, &s, sizeof s);
  const bool eligible = !s.global_flag_set && s.mode_eligible && s.state_eligible;
  return eligible ? OD_FC_CAPTURE_OK : OD_FC_CAPTURE_NOT_ELIGIBLE;
}

void od_field_character_source_digest(const FieldCharacterSource* record, uint8_t out[32]) {
  if (!out) return;
  // out may be the record's own digest field, as in capture_steps: clearing it changes nothing the
  // loop reads, because those bytes lie outside kCovered.
  std::memset(out, 0, 32);
  if (!record) return;
  // The lanes are independent: running all eight over each byte keeps eight
  // multiply chains in flight instead of one.
  uint32_t h[8];
  for (uint32_t i = 0; i < 8; ++i) h[i] = kLanes[i].seed;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
  for (const ByteRange& range : kCovered)
    for (uint32_t k = range.first; k <= range.last; ++k)
      for (uint32_t i = 0; i < 8; ++i) {
        // Adding 61 * i makes each lane see a different input for the same byte: a zero byte
        // enters lane 0 as 0 and lane 7 as 427. The multiply wraps modulo 2^32, and the shift then
        // folds high bits back into the low ones.
        h[i] ^= bytes[k] + 61u * i;
        h[i] *= 0x01000193u;
        h[i] ^= h[i] >> kLanes[i].shift;
      }
  // Written byte by byte, lowest first, so the output does not depend on the host's byte order.
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(h[i] >> (8 * b));
}

// Recomputes the digest from the record's current bytes, so a change to any covered field since
// the capture shows up, while changed padding does not.
bool od_field_character_source_digest_matches(const FieldCharacterSource* record) {
  if (!record) return false;
  uint8_t fresh[32];
  od_field_character_source_digest(record, fresh);
  return std::memcmp(fresh, record->digest, 32) == 0;
}
