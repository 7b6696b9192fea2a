// Field character shadow compare (see shadow_compare.h): the GP0 words a
// normalised quad stands for, compared with the guest's packet in order,
// and the capture build from the game's packet areas and texture tables.
#include "game/producers/field_character/shadow_compare.h"

#include <cstring>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_character/producer.h"

namespace {

// Turns a geometry record into a quad candidate, and checks a candidate against the packet the
// guest wrote to RAM. The build path takes the current GPU draw state, picks texels, page and CLUT
// from fixed values or the guest's tables, and lets the adapter make the quad. The compare path
// encodes the quad back into packet words and stops at the first difference, so the caller gets a
// primitive only on a full match. A candidate whose valid field is not 1 is refused before its
// packet is read.
constexpr uint32_t kPacketWords = 9;

// The game's two packet areas (records of 112 bytes, two 40-byte packets
// at +32 and +72) and its texture tables.
constexpr uint32_t kFirstPacketArea = 0x800B06BCu;
// Last byte offset inside the area, inclusive. The 16 records span 0x700 bytes, so the second area
// starts right where this one ends.
constexpr uint32_t kFirstPacketAreaLast = 16u * 112u - 1u;
constexpr uint32_t kSecondPacketArea = 0x800B0DBCu;
constexpr uint32_t kSecondPacketAreaLast = 5u * 112u - 1u;
// Nine rows of four halfwords, 72 bytes, which is exactly the distance to the V table and from
// there to the page table.
constexpr uint32_t kUTable = 0x800ADD70u;
constexpr uint32_t kVTable = 0x800ADDB8u;
constexpr uint32_t kPageTable = 0x800ADE00u;

// The high halves of x and y are the whole pixels. The mask on x keeps a negative value's sign
// bits out of y: x -3 and y 10 give 0x000AFFFD.
uint32_t position_word(const FieldCharacterAdapterVertex& v) {
  return (uint32_t(v.y >> 16) << 16) | (uint32_t(v.x >> 16) & 0xFFFFu);
}

uint32_t texel(const FieldCharacterAdapterVertex& v) {
  return ((uint32_t(v.v >> 16) & 0xFFu) << 8) | (uint32_t(v.u >> 16) & 0xFFu);
}

void expected_words(const FieldCharacterAdapterQuad& q, uint32_t words[kPacketWords]) {
  const FieldCharacterAdapterVertex* v = q.vertices;
  const uint32_t command = q.semi_transparent ? 0x2Eu : 0x2Cu;
  const uint32_t red = v[0].color_rg & 0xFFu, green = v[0].color_rg >> 8;
  // The CLUT id holds y from bit 6 up and x in units of 16: x 256, y 243 gives 0x3CD0. Colour
  // comes from vertex 0 alone, because the packet has a single colour word.
  const uint32_t clut = (uint32_t(q.clut_y) << 6) | (q.clut_x >> 4);
  words[0] = (command << 24) | (uint32_t(v[0].color_b) << 16) | (green << 8) | red;
  words[1] = position_word(v[0]);
  words[2] = (clut << 16) | texel(v[0]);
  words[3] = position_word(v[1]);
  words[4] = (uint32_t(q.texture_page) << 16) | texel(v[1]);
  words[5] = position_word(v[2]);
  words[6] = texel(v[2]);
  words[7] = position_word(v[3]);
  words[8] = texel(v[3]);
}

bool draw_state_equal(const GpuDrawState& d, const FieldCharacterAdapterQuad& q) {
  return d.draw_left == q.area_x0 && d.draw_top == q.area_y0 && d.draw_right == q.area_x1 &&
         d.draw_bottom == q.area_y1 && d.offset_x == q.offset_x && d.offset_y == q.offset_y &&
         d.window_mask_x == q.window_mask_x && d.window_mask_y == q.window_mask_y &&
         d.window_offset_x == q.window_offset_x && d.window_offset_y == q.window_offset_y && d.dither == q.dither &&
         d.set_mask == q.mask_set && d.check_mask == q.mask_check;
}

// Table texels are taken as signed, so 0xFFFF is -1 and becomes 0, while 256 becomes 255.
uint8_t clamp_byte(int16_t value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

// The table rows a mode-0 packet address selects; false when the address is
// not a packet of either area.
bool table_rows(uint32_t packet, uint32_t& u_row, uint32_t& v_row, uint32_t& page_row) {
  // Unsigned subtraction makes an address below the area wrap to a huge offset, so one comparison
  // covers both ends.
  uint32_t d = packet - kFirstPacketArea;
  if (d <= kFirstPacketAreaLast) {
    if (d % 112u != 32u && d % 112u != 72u) return false;
    // Four consecutive records share a V row, and the U row cycles within them. Offset 632 is
    // record 5, second packet: V row 1, U row 1.
    v_row = d / 448u;
    u_row = (d / 112u) & 3u;
    page_row = 0;
    return true;
  }
  d = packet - kSecondPacketArea;
  if (d > kSecondPacketAreaLast || (d % 112u != 32u && d % 112u != 72u)) return false;
  // Rows 0 to 3 belong to the first area, so these five records use rows 4 to 8 for both U and V.
  u_row = v_row = d / 112u + 4u;
  page_row = 1;
  return true;
}

bool read_halves(const FieldCharacterGuestReader& reader, uint32_t address, uint16_t* out, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k)
    if (!reader.read16(reader.ctx, address + 2u * k, &out[k])) return false;
  return true;
}

}  // namespace

uint32_t od_render_private_compare_field_character_detailed(const FieldCharacterAdapterQuad* quad,
                                                            const FieldCharacterOriginalPacket* packet,
                                                            uint32_t ordering_index, RenderPrimitive* out_primitive,
                                                            int32_t* out_word, int32_t* out_code) {
  // Outputs are set before the null check, so every early return leaves those that exist cleared.
  if (out_word) *out_word = -1;
  if (out_code) *out_code = -1;
  if (out_primitive) std::memset(out_primitive, 0, sizeof *out_primitive);
  if (!quad || !packet || !out_primitive || !out_word || !out_code) return OD_FC_COMPARE_NULL;
  if (quad->valid != 1) return OD_FC_COMPARE_QUAD_INVALID;
  // Built aside and copied out only after the last word matches; a failed compare therefore leaves
  // the caller's primitive zeroed.
  RenderPrimitive trial;
  if (od_field_character_adapter_build_primitive(quad, &trial) != 0) return OD_FC_COMPARE_PRIMITIVE;
  if (!packet->words) return OD_FC_COMPARE_NO_WORDS;
  if (packet->word_count != kPacketWords) return OD_FC_COMPARE_WORD_COUNT;
  if (ordering_index != packet->expected_ordering_index) return OD_FC_COMPARE_ORDERING;
  if (!draw_state_equal(packet->draw_state, *quad)) return OD_FC_COMPARE_DRAW_STATE;
  uint32_t expected[kPacketWords];
  expected_words(*quad, expected);
  for (uint32_t w = 0; w < kPacketWords; ++w) {
    // The last two texel words carry no CLUT or page, so their upper halves are ignored whatever
    // the guest left there.
    const uint32_t compared = (w == 6 || w == 8) ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t diff = (expected[w] ^ packet->words[w]) & compared;
    // The first differing word ends the compare. A difference of 0x00010000 in word 3 has its
    // lowest set bit at 16, byte 2, giving code 14.
    if (!diff) continue;
    *out_word = int32_t(w);
    *out_code = int32_t(4u * w + uint32_t(__builtin_ctz(diff)) / 8u);
    return OD_FC_COMPARE_WORD;
  }
  *out_primitive = trial;
  return OD_FC_COMPARE_MATCH;
}

uint32_t od_render_private_compare_field_character(const FieldCharacterAdapterQuad* quad,
                                                   const FieldCharacterOriginalPacket* packet, uint32_t ordering_index,
                                                   RenderPrimitive* out_primitive) {
  // The detailed compare refuses null outputs, so locals receive the position that this form
  // drops.
  int32_t word = -1, code = -1;
  return od_render_private_compare_field_character_detailed(quad, packet, ordering_index, out_primitive, &word, &code);
}

uint32_t od_field_character_runtime_compare_original(PsxCpuContext* ctx, const FieldCharacterCandidate* candidate,
                                                     uint32_t expected_ordering_index,
                                                     uint32_t candidate_ordering_index, RenderPrimitive* out_primitive,
                                                     int32_t* out_detailed, int32_t* out_word, int32_t* out_code) {
  if (out_primitive) std::memset(out_primitive, 0, sizeof *out_primitive);
  if (out_word) *out_word = -1;
  if (out_code) *out_code = -1;
  if (out_detailed) *out_detailed = OD_FC_COMPARE_NULL;
  if (!ctx || !ctx->load32 || !candidate || !out_primitive || !out_detailed || !out_word || !out_code ||
      candidate->valid != 1)
    return 1;
  // The packet's nine words after its tag must be readable guest words.
  const uint32_t first = candidate->packet_address + 4u;
  // The first test catches a packet address so high that adding 4 wrapped; the second keeps the
  // address of the ninth word from wrapping.
  if (first < 4u || first > 0xFFFFFFFFu - 32u || !od_render_runtime_word_address_is_valid(first) ||
      !od_render_runtime_word_address_is_valid(first + 32u))
    return 1;
  uint32_t words[kPacketWords];
  for (uint32_t k = 0; k < kPacketWords; ++k) words[k] = ctx->load32(first + 4u * k);
  FieldCharacterOriginalPacket packet{};
  packet.words = words;
  packet.word_count = kPacketWords;
  packet.expected_ordering_index = expected_ordering_index;
  // The packet words hold no draw state, so this check tells whether the quad carries the state
  // saved with its candidate.
  packet.draw_state = candidate->draw_state;
  const uint32_t detailed = od_render_private_compare_field_character_detailed(
      &candidate->quad, &packet, candidate_ordering_index, out_primitive, out_word, out_code);
  *out_detailed = int32_t(detailed);
  return detailed == OD_FC_COMPARE_MATCH ? 0 : 6;
}

uint32_t od_field_character_capture_build(const FieldCharacterShadowInput* input, const GpuDrawState* draw_state,
                                          const FieldCharacterGuestReader* reader, FieldCharacterAdapterInput* out) {
  if (!out) return 1;
  // Returns 2 to 4 come before any field is written, so a failed build leaves the output all zero.
  std::memset(out, 0, sizeof *out);
  if (!input || !draw_state || !reader || !reader->read16) return 1;
  if (input->mode == 1) {
    // A 16 by 16 texel square, in the order top left, top right, bottom left, bottom right. The
    // packet address is not looked up in this mode.
    static constexpr uint8_t kU[4] = {0, 15, 0, 15}, kV[4] = {224, 224, 239, 239};
    for (int i = 0; i < 4; ++i) {
      out->vertices[i].u = kU[i];
      out->vertices[i].v = kV[i];
    }
    // In the encoding used for table quads below: colour mode 0, blend mode 2, page x 640, page y
    // 256.
    out->texture_page = 0x005A;
    out->clut_x = 256;
    out->clut_y = 243;
    out->semi_transparent = 1;
  } else if (input->mode == 0) {
    uint32_t u_row = 0, v_row = 0, page_row = 0;
    if (!table_rows(input->packet_address, u_row, v_row, page_row)) return 2;
    uint16_t u[4], v[4], page[6];
    if (!read_halves(*reader, kUTable + 8u * u_row, u, 4) || !read_halves(*reader, kVTable + 8u * v_row, v, 4) ||
        !read_halves(*reader, kPageTable + 12u * page_row, page, 6))
      return 3;
    const uint16_t color_mode = page[0], blend_mode = page[1], page_x = page[2], page_y = page[3];
    const uint16_t clut_x = page[4], clut_y = page[5];
    // Clut x must be a multiple of 16, since the CLUT id drops its low four bits; 1008 is the
    // largest that fits six bits.
    if (color_mode > 2 || blend_mode > 3 || page_x > 1023 || page_y > 511 || clut_x > 1008 || (clut_x & 15u) ||
        clut_y > 511)
      return 4;
    for (int i = 0; i < 4; ++i) {
      out->vertices[i].u = clamp_byte(int16_t(u[i]));
      out->vertices[i].v = clamp_byte(int16_t(v[i]));
    }
    // Page x rounds down to a 64 pixel column and page y to 0 or 256. Colour mode 1, blend 0, x
    // 640, y 256 gives 0x9A.
    out->texture_page = uint16_t((color_mode << 7) | (blend_mode << 5) | (page_x / 64u) | (((page_y / 256u) * 16u) & 0x10u));
    out->clut_x = clut_x;
    out->clut_y = clut_y;
    out->semi_transparent = 0;
  } else {
    return 2;
  }
  for (int i = 0; i < 4; ++i) {
    out->vertices[i].x = input->x[i];
    out->vertices[i].y = input->y[i];
  }
  // 0x80 in each channel leaves the texture's brightness unchanged on the GPU, and makes the
  // expected first word 0x2C808080 or 0x2E808080.
  out->color_rg = 0x8080;
  out->color_b = 0x80;
  od_field_character_adapter_apply_draw_state(out, draw_state);
  return 0;
}

uint32_t od_field_character_runtime_build_shadow_candidate(PsxCpuContext* ctx, const FieldCharacterGeometryRecord* record,
                                                           FieldCharacterCandidate* out) {
  // Screen positions are filled only with shadow vertices, so a record without them is refused.
  // The candidate is not touched on this return.
  if (!out || !record || !record->shadow_vertices || !ctx || !ctx->load16) return 1;
  std::memset(out, 0, sizeof *out);
  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  // The record's valid word serves as the mode: 1 selects the fixed quad, 0 the table lookup.
  FieldCharacterShadowInput input{record->packet_address, record->valid, {}, {}};
  std::memcpy(input.x, record->screen_x, sizeof input.x);
  std::memcpy(input.y, record->screen_y, sizeof input.y);
  // The game's texture tables are fixed words of main RAM.
  const FieldCharacterGuestReader reader{ctx, od_field_character_guest_read16, od_field_character_guest_read32, 0, 0};
  FieldCharacterAdapterInput quad_input;
  const uint32_t built = od_field_character_capture_build(&input, &draw, &reader, &quad_input);
  if (built >= 2 && built <= 4) return built;
  if (built != 0) return 1;
  if (od_field_character_adapter_build(&quad_input, &out->quad) != 0) return 5;
  // Set only after the adapter succeeds, so a candidate from a failed build is refused by the
  // runtime compare.
  out->valid = 1;
  out->packet_address = record->packet_address;
  // The same state went into the quad above; saving another one here would make the compare fail
  // on draw state.
  out->draw_state = draw;
  return 0;
}
