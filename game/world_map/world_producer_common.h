// Small steps the world producers that replace a guest routine (sky,
// horizon, effects, entity shadows) share: saturating counters, the main-RAM
// test for a guest range, the rotation about the vertical axis from a sine
// table entry, the ordering-table base behind the world work record, the
// packet words a replaced routine leaves (screen positions, the FT4
// attribute words, the link into an ordering-table entry) and a plain
// source reader over the CPU context. Guest thread only; nothing here keeps
// state.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/world_readers.h"
#include "game/world_map/world_services.h"
#include "runtime/gpu/gpu.h"

namespace world_common {

// Guest addresses are compared in their low 29 bits (any KSEG form).
constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kRamSize = 2u << 20;

// Counters stop at all ones: the step that would carry one past is refused.
inline void count_one(uint64_t& counter, bool step = true) {
  if (step && counter != UINT64_MAX) ++counter;
}
inline bool count_add(uint64_t& sum, uint64_t value) {
  if (sum > UINT64_MAX - value) return false;
  sum += value;
  return true;
}

// [a, a + length) lies whole in main RAM, in KUSEG, KSEG0 or KSEG1: a plain
// load there cannot reach a device register.
inline bool in_main_ram(uint32_t a, uint32_t length) {
  const uint32_t segment = a & 0xE0000000u;
  if (segment != 0 && segment != 0x80000000u && segment != 0xA0000000u) return false;
  return uint64_t(a & kLow29) + length <= kRamSize;
}

// The rotation about the vertical axis for a sine table entry (cosine in
// the high half, sine in the low half, 4096 = 1.0).
inline Host3dMatrix vertical_rotation(uint32_t entry) {
  const int16_t cosine = int16_t(entry >> 16), sine = int16_t(entry & 0xFFFF);
  Host3dMatrix m{};
  m.rotation[0][0] = cosine;
  m.rotation[0][2] = sine;
  m.rotation[1][1] = 4096;
  m.rotation[2][0] = int16_t(-sine);
  m.rotation[2][2] = cosine;
  m.r33_high = cosine < 0 ? -1 : 0;
  return m;
}

// The ordering-table base word of the work record whose pointer lies at
// `pointer` (the element's layout names it); false when the pointer is
// above `pointer_max` or the base word is not guest memory.
inline bool ordering_table_base(const PsxCpuContext* ctx, uint32_t pointer, uint32_t pointer_max, uint32_t offset,
                                uint32_t* base) {
  const uint32_t work = ctx->load32(pointer);
  if (work > pointer_max || !od_render_runtime_word_address_is_valid(work + offset)) return false;
  *base = ctx->load32(work + offset);
  return true;
}

// The corners' XY words at +8, +16, +24, +32: the guest-exact SX/SY the
// routine leaves, whatever the host view. Native positions travel in the
// staged primitives only.
inline void store_positions(PsxCpuContext* ctx, uint32_t packet, const ProjectedPosition positions[4]) {
  for (uint32_t i = 0; i < 4; ++i) ctx->store32(packet + 8 + 8 * i, od_render_projected_xy(&positions[i]));
}

// A textured quad's words after its tag: colour, and each corner's XY and
// UV half (CLUT beside the first, texture page beside the second).
inline void store_ft4(PsxCpuContext* ctx, uint32_t packet, uint32_t colour, const ProjectedPosition positions[4],
                      uint16_t clut, uint16_t page, const uint16_t uvs[4]) {
  ctx->store32(packet + 4, colour);
  store_positions(ctx, packet, positions);
  ctx->store32(packet + 12, uint32_t(clut) << 16 | uvs[0]);
  ctx->store32(packet + 20, uint32_t(page) << 16 | uvs[1]);
  ctx->store32(packet + 28, uvs[2]);
  ctx->store32(packet + 36, uvs[3]);
}

// The packet put at the head of an ordering-table entry's list: the packet
// takes the entry's old link under its own size byte, the entry the
// packet's address under its own top byte. Returns the entry's new word.
inline uint32_t link_at_head(PsxCpuContext* ctx, uint32_t packet, uint32_t tag, uint32_t entry_address,
                             uint32_t entry_word) {
  const uint32_t linked = (entry_word & 0xFF000000u) | (packet & 0xFFFFFFu);
  ctx->store32(packet, (tag & 0xFF000000u) | (entry_word & 0xFFFFFFu));
  ctx->store32(entry_address, linked);
  return linked;
}

// The submission record of a built primitive: staged in place of the
// packet at `packet`, or, with no packet, keyed by its identity pair
// (identity_id, second) alone. `staging_kind` goes into the primitive's
// reserved word when non-zero.
struct StageKey {
  uint32_t packet;
  uint32_t index;  // native id or packet key
  uint32_t order;
  uint32_t identity_id, second;
  uint32_t staging_kind;
};
inline SubmissionPrimitive staged_item(const RenderPrimitive& primitive, const StageKey& key) {
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  item.primitive = primitive;
  if (key.staging_kind) item.primitive.reserved = key.staging_kind;
  item.packet_address = key.packet;
  item.primitive_index = key.index;
  item.order = key.order;
  item.identity_id = key.identity_id;
  item.identity_second_id = key.second;
  item.has_identity = 1;
  item.identified = key.packet == 0;
  return item;
}

// The temporal descriptor of a draw kept for the frame's temporal scene
// with no limits of its own (flags 1, the rest zero).
inline TemporalSubmissionItem plain_temporal_descriptor() {
  TemporalSubmissionItem t;
  std::memset(&t, 0, sizeof t);
  t.flags = 1;
  return t;
}

// A source reader over the CPU context's plain loads (the caller has
// bounded every address the capture may read).
// A matrix alone as the host 3D state (rotation and translation; the rest
// zero).
inline Host3dState matrix_state(const Host3dMatrix& m) {
  Host3dState s;
  std::memset(&s, 0, sizeof s);
  std::memcpy(&s, &m, sizeof m);
  return s;
}

// out = a x b, each column of b rotated by a through RTIR, so the products
// saturate as the guest's do; out may be a or b.
inline bool multiply(const Host3dMatrix& a, const Host3dMatrix& b, Host3dMatrix& out) {
  const Host3dState s = matrix_state(a);
  Host3dMatrix r = b;
  for (int j = 0; j < 3; ++j) {
    const Host3dVertex column{b.rotation[0][j], b.rotation[1][j], b.rotation[2][j], 0};
    Host3dVertex ir;
    uint32_t flags = 0;
    if (!od_host_3d_rtir(&s, &column, &ir, &flags)) return false;
    r.rotation[0][j] = ir.x;
    r.rotation[1][j] = ir.y;
    r.rotation[2][j] = ir.z;
  }
  out = r;
  return true;
}

// A capture request's view of the frame: the GTE's screen offset and
// projection distance, and the GPU's drawing area, drawing offset and mask
// and dither bits, as the producers' requests spell them.
template <class Request>
inline void fill_request_view(Request& r, const PsxCpuContext* ctx, const GpuDrawState* draw) {
  r.offset_x = int32_t(ctx->gte_ctrl[24]);
  r.offset_y = int32_t(ctx->gte_ctrl[25]);
  r.projection_distance = uint16_t(ctx->gte_ctrl[26]);
  r.draw_left = draw->draw_left;
  r.draw_top = draw->draw_top;
  r.draw_right = draw->draw_right;
  r.draw_bottom = draw->draw_bottom;
  r.offset_draw_x = draw->offset_x;
  r.offset_draw_y = draw->offset_y;
  r.dither = draw->dither != 0;
  r.set_mask = draw->set_mask != 0;
  r.check_mask = draw->check_mask != 0;
}

inline bool context_read16(void* user, uint32_t address, uint16_t* out) {
  return od_world_read16_plain(static_cast<const PsxCpuContext*>(user)->load16, address, out);
}
inline bool context_read32(void* user, uint32_t address, uint32_t* out) {
  return od_world_read32_plain(static_cast<const PsxCpuContext*>(user)->load32, address, out);
}
inline WorldSourceReader context_source_reader(PsxCpuContext* ctx, uint64_t sequence) {
  return WorldSourceReader{ctx, context_read16, context_read32, sequence, 1};
}

}  // namespace world_common
