// Replication of model sources across the guest's packet copies: when the
// game copies a packet buffer with its memory copy routine, the sources of
// the copied packets follow to the destination, but only when every copied
// packet still holds exactly what its source was built from.
#include <vector>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"
#include "runtime/gpu/gpu.h"

namespace model_repository {
namespace {

// Works in two halves around the guest's copy routine. The begin call records the destination,
// source and length registers in the shared state; the finish call consumes that record, checks
// the returned registers against it, and gathers the sources whose packets lie wholly in the
// copied range. Gathering and comparing end before the first store, so a mismatch leaves the
// repository untouched. The duplicates then get their new addresses and go through the ordinary
// store functions.
constexpr uint32_t kFt3Packet = 32;
constexpr uint32_t kFt4Packet = 40;

bool same_words(const PsxCpuContext& ctx, uint32_t from, uint32_t to, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i += 4)
    if (ctx.load32(0x80000000u | (from + i)) != ctx.load32(0x80000000u | (to + i))) return false;
  return true;
}

// A source stripped of both native and link_pending by a guest write still travels if it has a
// descriptor address.
bool ft3_copied(const ModelFt3Source& s) { return s.valid && (s.native || s.link_pending || s.descriptor_address); }

// Sign-extends the low half and scales it to 16.16, ignoring the upper half: 0xFFF8 is -8 and
// gives -524288.
int32_t s16_16(uint32_t half) { return int32_t(int16_t(half & 0xFFFF)) * 65536; }

// A textured triangle from its guest packet (tag, command, then three
// vertex, UV/CLUT and UV/page words) with the GPU's drawing state.
bool rebuild_ft3(const PsxCpuContext& ctx, uint32_t packet, ModelFt3Source& out) {
  uint32_t w[8];
  for (uint32_t i = 0; i < 8; ++i) w[i] = ctx.load32(0x80000000u | (packet + 4 * i));
  const uint8_t command = uint8_t(w[1] >> 24);
  // The tag's top byte counts the words after it: 7 plus the tag makes the 32 bytes read here.
  if ((w[0] >> 24) != 7 || command < 0x24 || command > 0x27) return false;
  const uint16_t clut = uint16_t(w[3] >> 16);
  const uint16_t page = uint16_t(w[5] >> 16);
  RenderPrimitive p{};
  RenderMaterial& m = p.material;
  m.texture_page = page & 0x1FF;
  m.page_x = page & 0xF;
  m.page_y = (page >> 4) & 1;
  // CLUT x counts in steps of 16 pixels: 0x7802 gives x = 2 * 16 = 32 and y = 0x7802 >> 6 = 480.
  m.clut_x = uint16_t((clut & 0x3F) * 16);
  m.clut_y = (clut >> 6) & 0x1FF;
  m.color_depth = (page >> 7) & 3;
  m.semi_transparency_mode = (page >> 5) & 3;
  m.textured = 1;
  m.semi_transparent = (w[1] >> 25) & 1;
  m.raw_texture = (w[1] >> 24) & 1;
  GpuDrawState draw{};
  gpu_get_draw_state(&draw);
  od_render_material_apply_draw_state(&m, &draw);
  p.triangle_count = 1;
  p.triangles[0].count = 1;
  const uint32_t xy[3] = {w[2], w[4], w[6]};
  const uint32_t uv[3] = {w[3], w[5], w[7]};
  for (int i = 0; i < 3; ++i) {
    RenderVertex& v = p.triangles[0].vertices[i];
    v.x = s16_16(xy[i]);
    v.y = s16_16(xy[i] >> 16);
    v.u = int32_t(uv[i] & 0xFF) << 16;
    v.v = int32_t((uv[i] >> 8) & 0xFF) << 16;
    v.r = uint8_t(w[1]);
    v.g = uint8_t(w[1] >> 8);
    v.b = uint8_t(w[1] >> 16);
    out.uv[i] = uint16_t(uv[i]);
  }
  // Written after the last refusal, so a failed rebuild leaves out as it was. Proof, identity and
  // descriptor stay those of the copied source.
  out.primitive = p;
  out.command_word = w[1];
  out.texture_page = page;
  out.clut = clut;
  out.native = 1;
  return true;
}

}  // namespace
}  // namespace model_repository

using namespace model_repository;

void od_render_model_repository_begin_packet_copy(PsxCpuContext* ctx, uint32_t kind) {
  PacketCopy& copy = state().copy;
  // Cleared before the checks, so a refused begin cannot leave an earlier copy armed.
  copy = PacketCopy{};
  if (!ctx || kind != 2) return;
  const uint32_t a0 = ctx->gpr[4], a1 = ctx->gpr[5], a2 = ctx->gpr[6];
  if (a2 == 0 || uint64_t{a0} + a2 > 0xFFFFFFFFull || uint64_t{a1} + a2 > 0xFFFFFFFFull) return;
  copy = PacketCopy{ctx, a0, a1, a2, true};
}

void od_render_model_repository_finish_packet_copy(PsxCpuContext* ctx, uint32_t,
                                                   const ModelRepositoryServices* services) {
  State& s = state();
  const PacketCopy copy = s.copy;
  s.copy = PacketCopy{};
  if (!copy.armed || !ctx || ctx != copy.ctx || !ctx->load32) return;
  // The routine must return the destination in v0, with a0 and a1 advanced by the length and a2
  // counted down to zero.
  if (ctx->gpr[2] != copy.destination || ctx->gpr[4] != copy.destination + copy.length ||
      ctx->gpr[5] != copy.source + copy.length || ctx->gpr[6] != 0 || copy.length < kFt3Packet)
    return;
  const uint32_t from = physical(copy.source), to = physical(copy.destination);
  if (uint64_t{from} + copy.length > kRamBytes || uint64_t{to} + copy.length > kRamBytes) return;
  const uint64_t end = uint64_t{from} + copy.length;
  const auto inside = [&](uint32_t packet, uint32_t bytes) {
    return packet >= from && uint64_t{packet} + bytes <= end;
  };

  // Held by value because storing can grow or reuse slots of the very vector being walked.
  std::vector<ModelFt3Source> ft3;
  for (const ModelFt3Source& src : s.ft3) {
    const uint32_t packet = src.source_address - 4;
    if (!ft3_copied(src) || src.source_address < 4 || !inside(packet, kFt3Packet)) continue;
    if (!same_words(*ctx, packet, to + (packet - from), kFt3Packet)) return;
    ft3.push_back(src);
  }
  std::vector<ModelFt4Source> ft4;
  if (copy.length >= kFt4Packet) {
    for (const ModelFt4Source& src : s.ft4) {
      const uint32_t packet = src.source_address - 4;
      if (!src.valid || src.source_address < 4 || !inside(packet, kFt4Packet)) continue;
      if (!same_words(*ctx, packet, to + (packet - from), kFt4Packet)) return;
      ft4.push_back(src);
    }
  }
  for (ModelFt3Source& c : ft3) {
    // With from 0x1000 and to 0x3000, source address 0x1044 belongs to packet 0x1040, which lands
    // at 0x3040 and is stored under 0x3044.
    const uint32_t packet = to + (c.source_address - 4 - from);
    c.source_address = packet + 4;
    // If this fails the source is stored without native, and the resolver answers stale for it.
    if (!c.native) rebuild_ft3(*ctx, packet, c);
    const ModelSourceSpan span{packet, kFt3Packet, 0, 0, 1};
    if (!store_ft3(c, &span, services)) return;
  }
  for (ModelFt4Source& c : ft4) {
    const uint32_t packet = to + (c.source_address - 4 - from);
    c.source_address = packet + 4;
    c.cached_draw_valid = 0;
    const ModelSourceSpan span{packet, kFt4Packet, 0, 0, 1};
    if (!store_ft4(c, &span, services)) return;
  }
}
