// The minimap's cutover of the cone loop and its hook forwarders (see
// minimap.h).
//
// Every check and every staging step comes before the first guest store:
// a refusal leaves guest memory as it was and the guest runs the loop.
#include "game/world_map/minimap/minimap.h"

#include <cstring>

#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/capture/guest_capture.h"
#include "game/world_map/minimap/minimap_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_readers.h"

namespace world_minimap {
namespace {

// Drops the segment bits, so cached and uncached mirrors of one address compare equal: 0x80074000
// and 0xA0074000 both become 0x00074000.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;

// Working storage for one cutover attempt, held in a single static instance. Each attempt
// overwrites it, so nothing in it may be relied on after the call and two attempts must not
// overlap.
struct Cutover {
  MinimapCapture capture;
  MinimapModel model;
  GpuDrawState draw;
  GpuSemanticDraw translated;
};
Cutover g_cutover;

bool word_valid(uint32_t a) { return od_render_runtime_word_address_is_valid(a); }

// The registers the game sets up before the cone loop.
bool loop_registers(const PsxCpuContext& ctx, uint32_t buffer) {
  // The native version stands in for the whole loop, so it must start at the first pass: counter
  // r17 at zero, r16 on the first packet of the captured buffer, and the link masks and scratchpad
  // pointers already loaded. Any other value means the loop was reached in a state the model
  // doesn't describe.
  const uint32_t* r = ctx.gpr;
  return r[2] == kConePackets && r[3] == kConeBufferStride * buffer && r[16] == r[2] + r[3] && r[17] == 0 &&
         r[18] == kConeVertices && r[19] == 0x1F800000u && r[20] == 0x00FFFFFFu && r[21] == 0x1F8000F0u &&
         r[22] == 0xFF000000u && r[23] == kPlayerX;
}

bool cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  if (!ctx || !od_world_producer_services_complete(services)) return false;
  const WorldProducerServices& s = *services;
  if (!s.native_cutover_allowed() || !ctx->load32 || !ctx->load16 || !ctx->store32) return false;
  const uint32_t sp = ctx->gpr[29];
  // The return address must match both in ra and in its stack slot, which ties the call to the one
  // expected caller. The bound on sp keeps the slot's address from wrapping past the top of the
  // address space.
  if ((ctx->gpr[31] & kLow29) != (kReturn & kLow29) || !od_render_runtime_stack_address_is_valid(sp) ||
      sp >= 0xFFFFFFD0u || !word_valid(sp + kSavedReturn) || (ctx->load32(sp + kSavedReturn) & kLow29) != (kReturn & kLow29))
    return false;
  uint64_t sequence = 0;
  if (!s.next_observation_sequence(&sequence)) return false;
  Cutover& w = g_cutover;
  std::memset(&w.draw, 0, sizeof w.draw);
  gpu_get_draw_state(&w.draw);
  // Request and reader carry the same sequence, marking both as belonging to one observation.
  const MinimapCaptureRequest request = od_world_minimap_request(ctx, sequence, &w.draw);
  const WorldSourceReader reader = world_common::context_source_reader(ctx, sequence);
  if (od_world_minimap_source_capture(&request, &reader, &w.capture) != 0 || !w.capture.valid[0] ||
      !w.capture.valid[1] || od_world_minimap_build(&w.capture, &w.model) != 0)
    return false;
  const MinimapModel& m = w.model;
  // More than three entries guarantees that chain[0] to chain[3], read below, exist.
  if (m.chain_count <= 3 || m.pad_address[0] != kPadWords[0] || m.pad_address[2] != kPadWords[2] ||
      m.pad_address[7] != kPadWords[7])
    return false;
  if (!loop_registers(*ctx, w.capture.buffer)) return false;

  const uint32_t frame = ctx->load32(kFrameRecord);
  // The base offset is 112, or 0x70, so a frame at 0xFFFFFF90 or above would wrap to zero when it
  // is added.
  if (frame >= 0xFFFFFF90u || !word_valid(frame + kOrderingBaseOffset)) return false;
  const uint32_t base = ctx->load32(frame + kOrderingBaseOffset);
  if (!word_valid(base)) return false;
  const uint32_t entry = ctx->load32(base);

  // Checks for counter room while refusing is still cheap, before any primitive is staged.
  WorldMinimapSnapshot snap;
  od_world_minimap_shadow_snapshot(&snap);
  if (snap.native_cutovers == UINT64_MAX || snap.native_primitives > UINT64_MAX - 4) return false;

  uint32_t tags[4];
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t packet = ctx->gpr[16] + kConeStride * k;
    const MinimapChainEntry& e = m.chain[k];
    if (m.cone_packet[k] != packet || !word_valid(packet) || !word_valid(packet + 24) ||
        e.kind != OD_WORLD_MINIMAP_CONE || e.packet != packet || e.element != k || e.length != kConeLength)
      return false;
    // A trial translation whose output is not used: it finds a cone the backend would refuse
    // before the first one is staged.
    if (od_render_backend_translate_primitive(&m.cones[k], &w.translated) != OD_RENDER_TRANSLATE_OK) return false;
    for (uint32_t v = 0; v < 3; ++v)
      if (m.cone_xy_address[k][v] != packet + 8 + 8 * v) return false;
    // The old tag is kept because its top byte, the packet length, survives the relinking; only
    // the low 24 link bits are replaced.
    tags[k] = ctx->load32(packet);
    if (tags[k] >> 24 != kConeLength) return false;
  }
  for (uint32_t a : kPadWords)
    if (!word_valid(a)) return false;

  // The four cones are staged as a set. If one is refused, the abort drops those already staged,
  // so the guest loop doesn't draw them a second time.
  for (uint32_t k = 0; k < 4; ++k) {
    SubmissionPrimitive item;
    std::memset(&item, 0, sizeof item);
    item.primitive = m.cones[k];
    item.packet_address = m.cone_packet[k];
    item.primitive_index = kNativeIdTag | (m.cone_packet[k] & 0x1FFFFCu);
    item.identity_id = kLoopStart;
    item.identity_second_id = k;
    item.has_identity = 1;
    if (!s.stage_standalone_primitive_identified(&item, m.cone_packet[k], item.primitive_index, kLoopStart, k)) {
      s.standalone_abort();
      return false;
    }
  }
  // The counters are the last step that can refuse, so they come after staging and before the
  // first guest store.
  if (!od_world_minimap_shadow_record_native_cutover(4)) {
    s.standalone_abort();
    return false;
  }

  // What the loop leaves: each pass rewrites the scratchpad and prepends
  // its triangle to entry 0.
  const uint32_t pad_bc = ctx->load32(kPadWords[1]), pad_100 = ctx->load32(kPadWords[6]);
  // head follows the ordering entry as packets are prepended. After four passes the entry points
  // to cone 3, which links to 2, 1, 0 and then whatever the entry pointed to before. The entry's
  // top byte is kept throughout.
  uint32_t head = entry & 0xFFFFFFu;
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t i = 0; i < 10; ++i) {
      const uint32_t old = i == 1 ? pad_bc : i == 6 ? pad_100 : 0;
      ctx->store32(m.pad_address[i], (old & ~m.pad_mask[i]) | (m.pad_value[i] & m.pad_mask[i]));
    }
    const uint32_t packet = m.cone_packet[k];
    for (uint32_t v = 0; v < 3; ++v) ctx->store32(m.cone_xy_address[k][v], m.cone_xy[k][v]);
    ctx->store32(packet, (tags[k] & 0xFF000000u) | head);
    ctx->store32(base, (packet & 0xFFFFFFu) | (entry & 0xFF000000u));
    head = packet & 0xFFFFFFu;
  }
  // Leaves the registers as the finished loop would, with the counter at 4 and the pointers past
  // their last elements, then resumes the guest at the loop's end. Code after the loop may still
  // use them, so they must agree with the stores above.
  ctx->gpr[2] = 0;
  ctx->gpr[3] = m.cone_packet[3] & 0xFFFFFFu;
  ctx->gpr[4] = base;
  ctx->gpr[5] = frame;
  ctx->gpr[16] += kConeBufferStride;
  ctx->gpr[17] = 4;
  ctx->gpr[18] = kConeVerticesEnd;
  ctx->pending_pc = kLoopEnd;
  return true;
}

}  // namespace
}  // namespace world_minimap

// Missing arguments give an all-zero request, whose valid byte of 0 marks it unusable.
MinimapCaptureRequest od_world_minimap_request(const PsxCpuContext* ctx, uint64_t sequence, const GpuDrawState* draw) {
  MinimapCaptureRequest r;
  std::memset(&r, 0, sizeof r);
  if (!ctx || !draw) return r;
  r.sequence = sequence;
  r.return_address = world_minimap::kReturn;
  world_common::fill_request_view(r, ctx, draw);
  r.valid = 1;
  return r;
}

bool od_render_world_minimap_cutover(PsxCpuContext* ctx, const WorldProducerServices* services) {
  return world_minimap::cutover(ctx, services);
}

// When no sequence can be had, 0 is passed on and the shadow begin is still called, so the attempt
// reaches the shadow state instead of vanishing here.
void od_render_world_minimap_shadow_begin(PsxCpuContext* ctx, const WorldProducerServices* s) {
  if (!od_world_producer_services_complete(s)) return;
  uint64_t sequence = 0;
  if (!s->next_observation_sequence(&sequence)) sequence = 0;
  GpuDrawState draw;
  std::memset(&draw, 0, sizeof draw);
  gpu_get_draw_state(&draw);
  od_world_minimap_shadow_begin(ctx, sequence, &draw);
}

void od_render_world_minimap_shadow_finish(PsxCpuContext* ctx) { od_world_minimap_shadow_finish(ctx); }

void od_render_world_minimap_snapshot(WorldMinimapSnapshot* out) { od_world_minimap_shadow_snapshot(out); }
