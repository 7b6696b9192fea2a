// The world models' calls of the native world models builder: the frame
// header and memory callbacks it is given, and the arrays it fills.
#include "game/producers/world_models/world_models_internal.h"
#include "runtime/gpu/widescreen/ws_hooks.h"

namespace world_models {
namespace {

constexpr uint32_t kXclipWord = 0x800500F8u;

// The read context the builder's callbacks receive.
struct Reads {
  PsxCpuContext* ctx;
  const WorldModelsHookServices* services;
};

bool readable(const Reads& r, uint32_t address, uint32_t length, uint32_t alignment) {
  return r.services->readable(address, length, alignment, 0);
}

bool load8(void* c, uint32_t address, uint8_t* out) {
  const Reads& r = *static_cast<const Reads*>(c);
  if (!out || !readable(r, address, 1, 1)) return false;
  *out = uint8_t(r.ctx->load8(address));
  return true;
}

bool load16(void* c, uint32_t address, uint16_t* out) {
  const Reads& r = *static_cast<const Reads*>(c);
  if (!out || !readable(r, address, 2, 2)) return false;
  *out = uint16_t(r.ctx->load16(address));
  return true;
}

bool load32(void* c, uint32_t address, uint32_t* out) {
  const Reads& r = *static_cast<const Reads*>(c);
  if (!out || !readable(r, address, 4, 4)) return false;
  *out = r.ctx->load32(address);
  return true;
}

// Kinds 0 to 2 and 4 to 8 are word records, kind 3 halfwords.
bool range(void* c, uint32_t address, uint32_t length, uint32_t kind) {
  if (kind > 8) return false;
  return readable(*static_cast<const Reads*>(c), address, length, kind == 3 ? 2 : 4);
}

uint32_t read_template(void* c, uint32_t header, uint32_t area, uint32_t packet, uint32_t source, uint8_t type,
                       uint32_t* words, uint32_t count, uint64_t* serial) {
  return od_render_world_model_repository_read_packet_template(static_cast<const Reads*>(c)->ctx, header, area,
                                                               packet, source, type, words, count, serial);
}

WorldModelsFrameHeader frame_header(const PsxCpuContext& ctx, uint64_t token) {
  WorldModelsFrameHeader h{};
  h.token = token;
  h.route = OD_WORLD_MODELS_PREPARE_ROUTE;
  h.ra = ctx.gpr[31];
  h.xclip_bound = psx_ws_xclip_bound(ctx.load32(kXclipWord));
  for (int i = 0; i < 3; ++i) h.far_colour[i] = int32_t(ctx.gte_ctrl[21 + i]);
  h.screen_offset_x = int32_t(ctx.gte_ctrl[24]);
  h.screen_offset_y = int32_t(ctx.gte_ctrl[25]);
  h.projection_distance = uint16_t(ctx.gte_ctrl[26]);
  h.depth_cue_slope = int16_t(ctx.gte_ctrl[27]);
  h.depth_cue_base = int32_t(ctx.gte_ctrl[28]);
  h.average_z_scale3 = ctx.gte_ctrl[29];
  h.average_z_scale = ctx.gte_ctrl[30];
  gpu_get_draw_state(&h.draw_state);
  return h;
}

}  // namespace

uint32_t run_builder(PsxCpuContext& ctx, const WorldModelsHookServices& services, uint64_t token) {
  State& s = state();
  od_render_world_model_repository_clear_template_read_failure();
  for (CapturedSlot& slot : s.ordering_table) slot = CapturedSlot{};
  Reads context{&ctx, &services};
  const WorldModelsReads reads{&context, load8, load16, load32, range, read_template};
  const WorldModelsArrays arrays{s.objects,
                                 s.links,
                                 &s.capture,
                                 0,
                                 s.matrices,
                                 s.nodes,
                                 s.draw_objects,
                                 s.primitives,
                                 s.records,
                                 s.anchors,
                                 OD_WORLD_MODELS_MAX_OBJECTS,
                                 OD_WORLD_MODELS_MAX_LINKS,
                                 OD_WORLD_MODELS_MAX_OBJECTS,
                                 OD_WORLD_MODELS_MAX_NODES,
                                 OD_WORLD_MODELS_MAX_OBJECTS,
                                 OD_WORLD_MODELS_MAX_PRIMITIVES,
                                 OD_WORLD_MODELS_MAX_ANCHORS};
  const WorldModelsFrameHeader in = frame_header(ctx, token);
  WorldModelsFrameHeader out{};
  const uint32_t n = od_world_models_frame_prepare(&in, &reads, &arrays, &out);
  if (!n) {
    s.header = out;
    return 0;
  }
  const uint32_t read_failure = od_render_world_model_repository_template_read_failure();
  return read_failure ? OD_WORLD_MODELS_REJECT_TEMPLATE_READ + read_failure : OD_WORLD_MODELS_REJECT_BUILDER + n;
}

}  // namespace world_models

namespace world_models {
namespace {

// Finalize's forwarding callback: its arguments go on to service 8.
void forward(void* c, const void* argument) {
  const State& s = *static_cast<const State*>(c);
  s.services.forward(s.services.read_context, argument);
}

}  // namespace

uint32_t build_primitive(uint32_t primitive) {
  State& s = state();
  // Prepare builds its primitives before the pending frame keeps the token:
  // the frame header carries it.
  return od_world_models_frame_build_primitive(&s.header, s.header.token, &s.primitives[primitive],
                                               &s.records[primitive]);
}

uint32_t build_anchor_vertex(uint32_t anchor, WorldModelFrameAnchorVertex* out) {
  State& s = state();
  return od_world_models_frame_build_anchor_vertex(&s.header, s.token, &s.anchors[anchor], out);
}

uint32_t run_finalize() {
  State& s = state();
  WorldModelsFrameHeader out{};
  const uint32_t n = od_world_models_frame_finalize(&s.header, s.token, s.draw_objects, s.summaries,
                                                     s.header.draw_object_count, s.primitives, s.records,
                                                     s.header.primitive_count, &s, forward, emit_primitive, &out);
  if (n) return n;
  const WorldModelsPrediction& p = s.prediction;
  // An output that does not report this frame is refused with the largest
  // code, so it cannot pass for a builder's own.
  if (!out.build_complete || out.token != s.token || out.interpolated_count != p.interpolated_count ||
      out.link_words[0] != p.link_sums[0] || out.link_words[1] != p.link_sums[1])
    return UINT32_MAX;
  return 0;
}

}  // namespace world_models
