// Model finish and model end: the close of a model draw. The finish checks
// the guest's FT4 and FT3 packets against the seams' captures and, in
// cutover, commits the consistent ones to the model repository; both
// publish the temporal coverage of a model built without motion.
#include <cstring>

#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"

namespace model_pipeline {

constexpr uint32_t kCoverageKind = 1;

bool publish_coverage() {
  ModelSide& m = model();
  // Vertices no primitive drew are dropped, the others keep their order.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m.coverage_vertex_count; ++i)
    if (m.coverage_vertices[i].present) m.coverage_vertices[kept++] = m.coverage_vertices[i];
  m.coverage_vertex_count = kept;
  const uint32_t identity = phys(m.state.s0);
  const TemporalCoverageComponent component{identity, m.coverage_digest, od_render_submission_temporal_scene(),
                                            identity, 0};
  const bool published = od_render_submission_publish_temporal_coverage(
      identity, kCoverageKind, &component, 1, m.coverage_vertices.data(), kept, m.coverage_primitives.data(),
      m.coverage_primitive_count);
  ++(published ? m.counters.coverage_published : m.counters.coverage_failures);
  m.coverage_pending = false;
  return published;
}

namespace {

constexpr uint8_t kHintFt4 = 1, kHintFt3 = 2;

// A packet's screen words against the pass's and the native corners (x and
// y as s16).
bool screen_matches(const PsxCpuContext* ctx, uint32_t packet, const uint32_t* screen, uint32_t corners,
                    const ProjectedPosition* native_of_corner) {
  for (uint32_t k = 0; k < corners; ++k) {
    if (ctx->load32(packet + 8 + 8 * k) != screen[k]) return false;
    if (native_of_corner) {
      const ProjectedPosition& p = native_of_corner[k];
      if (p.screen_x != int16_t(screen[k]) || p.screen_y != int16_t(screen[k] >> 16)) return false;
    }
  }
  return true;
}

// The screen words of a built quad's four corners, from its two triangles
// (quad corners 0, 1, 2 in triangle 0 and corner 3 last in triangle 1).
void quad_positions(const RenderPrimitive& p, ProjectedPosition out[4]) {
  const RenderVertex* corner[4] = {&p.triangles[0].vertices[0], &p.triangles[0].vertices[1],
                                   &p.triangles[0].vertices[2], &p.triangles[1].vertices[2]};
  for (uint32_t k = 0; k < 4; ++k) {
    out[k] = ProjectedPosition{};
    out[k].screen_x = int16_t(corner[k]->x >> 16);
    out[k].screen_y = int16_t(corner[k]->y >> 16);
  }
}

// Marks the captures whose OT slot a later OT-linked capture of the group
// takes (the guest links that later packet there), walking the group once
// from its end.
template <typename Capture>
const std::vector<uint8_t>& slot_taken_later(const std::vector<Capture>& captures, uint32_t count) {
  static std::vector<uint8_t> taken;
  static uint32_t seen_at[4096];  // stamp of the walk that last met a slot
  static uint32_t stamp = 0;
  if (++stamp == 0) {
    std::memset(seen_at, 0, sizeof seen_at);
    stamp = 1;
  }
  taken.assign(count, 0);
  for (uint32_t i = count; i-- > 0;) {
    const Capture& c = captures[i];
    if (!c.ot_linked || c.ot_index > 4095) continue;
    taken[i] = seen_at[c.ot_index] == stamp;
    seen_at[c.ot_index] = stamp;
  }
  return taken;
}

// The tag, and the OT entry unless a later capture takes the same slot.
template <typename Capture>
void check_link(const PsxCpuContext* ctx, const Capture& c, bool taken_later, bool* tag_ok, bool* ot_ok) {
  *tag_ok = ctx->load32(c.packet) == c.expected_link;
  *ot_ok = taken_later || (ctx->load32(model().state.ot + 4 * c.ot_index) & 0xFFFFFFu) == (c.packet & 0xFFFFFFu);
}

void record_mismatch(SeamCounters& n, uint32_t index, uint32_t packet, uint32_t mask, uint32_t expected,
                     uint32_t found) {
  if (n.first_mismatch_mask) return;
  n.first_mismatch_index = index;
  n.first_mismatch_packet = packet;
  n.first_mismatch_mask = mask;
  n.first_mismatch_expected = expected;
  n.first_mismatch_found = found;
}

// Withdraws a capture's pre-scene item (by packet, or by identity when it
// was staged with bounds).
bool discard(uint32_t packet, uint8_t staged, uint32_t identity, uint32_t identity_index) {
  if (!staged || od_render_submission_native_work_mode()) return true;
  const SubmissionPrimitive key = pre_scene_key(packet, identity, identity_index, staged == 2);
  return od_render_submission_pre_scene_discard(&key);
}

// The routine wrote the group's packets (cursor) and counted one a pass.
bool group_advanced(const PsxCpuContext* ctx, const SeamGroup& g, uint32_t packet_bytes, SeamCounters& n) {
  const bool cursor = ((ctx->load32(kPacketCursor) ^ (g.packet_cursor + g.count * packet_bytes)) & 0xFFFFFFu) == 0;
  const bool counted = ctx->load32(kPacketCounter) - g.packet_counter == g.passes;
  n.cursor_mismatches += !cursor;
  n.pass_count_mismatches += !counted;
  return cursor && counted;
}

void ft4_finish(PsxCpuContext* ctx, uint32_t mode, const ModelPipelineServices* family) {
  if (!ctx || !ctx->load32 || !ctx->load16) return model_abort(73);
  SeamSide& side = seams();
  SeamCounters& n = side.ft4_counters;
  ++n.finishes;
  const SeamGroup& g = side.ft4_group;
  const std::vector<uint8_t>& later = slot_taken_later(side.ft4, g.count);
  for (uint32_t i = 0; i < g.count; ++i) {
    ModelFt4Capture& c = side.ft4[i];
    uint32_t mask = 0;
    const uint32_t command = ctx->load32(c.packet + 4);
    if (command != c.command) mask |= 1;
    for (uint32_t k = 0; k < 4; ++k)
      if (uint16_t(ctx->load16(c.packet + 12 + 8 * k)) != c.uv[k]) mask |= 2u << k;
    if (uint16_t(ctx->load16(c.packet + 22)) != c.texture_page) mask |= 32;
    if (uint16_t(ctx->load16(c.packet + 14)) != c.clut) mask |= 64;
    if (mask) {
      ++n.packet_mismatches;
      record_mismatch(n, i, c.packet, mask, c.command, command);
    } else {
      ++n.matched;
    }
    c.consistent = 0;
    if (!c.ot_linked) continue;
    ProjectedPosition corners[4];
    quad_positions(c.primitive, corners);
    const bool screen_ok = screen_matches(ctx, c.packet, c.screen, 4, corners);
    bool tag_ok = false, ot_ok = false;
    check_link(ctx, c, later[i] != 0, &tag_ok, &ot_ok);
    n.screen_mismatches += !screen_ok;
    n.ot_mismatches += !ot_ok;
    n.tag_mismatches += !tag_ok;
    c.consistent = !mask && screen_ok && ot_ok && tag_ok;
  }
  const bool consistent = group_advanced(ctx, g, 40, n);
  ++(consistent ? n.consistent_models : n.inconsistent_models);
  if (mode == 2) {
    for (uint32_t i = 0; i < g.count; ++i) {
      const ModelFt4Capture& c = side.ft4[i];
      const bool drop = !consistent || c.depth_known != c.ot_linked || (c.ot_linked && !c.consistent);
      if (drop && !discard(c.packet, c.staged, uint32_t(c.identity), uint32_t(c.identity >> 32)))
        return model_abort(82);
    }
    const ModelRepositoryServices* repository = family ? family->model : nullptr;
    for (uint32_t i = 0; consistent && i < g.count; ++i) {
      const ModelFt4Capture& c = side.ft4[i];
      if (!c.ot_linked || !c.consistent) continue;
      ModelFt4Source source;
      std::memset(&source, 0, sizeof source);
      source.primitive = c.primitive;
      source.proof = c.proof;
      source.source_address = phys(c.packet) + 4;
      source.producer_identity = uint32_t(c.identity);
      source.identity_index = uint32_t(c.identity >> 32);
      source.command = uint8_t(c.command >> 24);
      source.has_identity = c.has_identity;
      source.valid = 1;
      const ModelSourceSpan span{c.packet + 4, 36, 0, 0, kHintFt4};
      if (!od_render_model_repository_store_ft4_source(&source, &span, repository) ||
          !stage_committed(c.primitive, c.packet, source.producer_identity, source.identity_index, model().state.motion))
        return model_abort(78);
      ++n.sources_committed;
    }
  }
  clear_ft4_capture();
}

void ft3_finish(PsxCpuContext* ctx, uint32_t mode, const ModelPipelineServices* family) {
  if (!ctx || !ctx->load32 || !ctx->load16) return ft3_close(73);
  SeamSide& side = seams();
  SeamCounters& n = side.ft3_counters;
  ++n.finishes;
  const SeamGroup& g = side.ft3_group;
  const std::vector<uint8_t>& later = slot_taken_later(side.ft3, g.count);
  for (uint32_t i = 0; i < g.count; ++i) {
    ModelFt3Capture& c = side.ft3[i];
    uint32_t mask = 0;
    const uint32_t command = ctx->load32(c.packet + 4);
    if ((command >> 24) != (c.command >> 24)) mask |= 1;
    if ((command & 0xFFFFFFu) != (c.command & 0xFFFFFFu)) ++n.colour_differences;
    for (uint32_t k = 0; k < 3; ++k)
      if (uint16_t(ctx->load16(c.packet + 12 + 8 * k)) != c.uv[k]) mask |= 2u << k;
    if (uint16_t(ctx->load16(c.packet + 22)) != c.texture_page) mask |= 32;
    if (uint16_t(ctx->load16(c.packet + 14)) != c.clut) mask |= 64;
    if (mask) {
      ++n.packet_mismatches;
      record_mismatch(n, i, c.packet, mask, c.command, command);
    } else {
      ++n.matched;
    }
    // The guest's final colour and texture bits are what the triangle draws.
    RenderTriangle& t = c.primitive.triangles[0];
    for (RenderVertex& v : t.vertices)
      v.r = uint8_t(command), v.g = uint8_t(command >> 8), v.b = uint8_t(command >> 16);
    c.primitive.material.raw_texture = (command >> 24) & 1;
    c.primitive.material.semi_transparent = (command >> 25) & 1;
    c.consistent = 0;
    if (!c.ot_linked) continue;
    const bool screen_ok = screen_matches(ctx, c.packet, c.screen, 3, c.projected);
    bool tag_ok = false, ot_ok = false;
    check_link(ctx, c, later[i] != 0, &tag_ok, &ot_ok);
    n.screen_mismatches += !screen_ok;
    n.ot_mismatches += !ot_ok;
    n.tag_mismatches += !tag_ok;
    c.consistent = !mask && screen_ok && ot_ok && tag_ok;
  }
  const bool consistent = group_advanced(ctx, g, 32, n);
  if (ctx->load32(kPacketCounter) - g.packet_counter != g.passes) {
    n.mismatch_passes = g.passes;
    n.mismatch_packets = ctx->load32(kPacketCounter) - g.packet_counter;
    n.mismatch_clip_right = ctx->load32(kClipRight);
    n.mismatch_clip_bottom = ctx->load32(kClipBottom);
  }
  ++(consistent ? n.consistent_models : n.inconsistent_models);
  const ModelRepositoryServices* repository = family ? family->model : nullptr;
  const uint32_t identity = phys(model().state.s0);
  // A triangle the guest disproved, or any of an inconsistent model, is not
  // drawn natively; one the guest culled but the wider view draws is kept.
  for (uint32_t i = 0; mode == 2 && i < g.count; ++i) {
    ModelFt3Capture& c = side.ft3[i];
    const bool drop = !consistent || (c.ot_linked && !c.consistent);
    if (drop && !discard(c.packet, c.staged, identity, primitive_id(model().state, c.descriptor, true)))
      return ft3_close(78);
    if (drop) c.staged = 0;
  }
  for (uint32_t i = 0; mode == 2 && consistent && i < g.count; ++i) {
    const ModelFt3Capture& c = side.ft3[i];
    if (!c.ot_linked || !c.consistent) continue;
    ModelFt3Source source;
    std::memset(&source, 0, sizeof source);
    source.primitive = c.primitive;
    source.proof = c.proof;
    source.source_address = phys(c.packet) + 4;
    source.command_word = ctx->load32(c.packet + 4);
    source.producer_identity = identity;
    source.identity_index = primitive_id(model().state, c.descriptor, true);
    std::memcpy(source.uv, c.uv, sizeof source.uv);
    source.texture_page = c.texture_page;
    source.clut = c.clut;
    source.has_identity = identity != 0;
    source.native = 1;
    source.valid = 1;
    const ModelSourceSpan span{c.packet, 32, 0, 0, kHintFt3};
    if (!od_render_model_repository_store_ft3_source(&source, &span, repository) ||
        !stage_committed(c.primitive, c.packet, identity, source.identity_index, model().state.motion))
      return ft3_close(78);
    ++n.sources_committed;
  }
  clear_ft3_capture();
}

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_model_finish(PsxCpuContext* ctx, uint32_t mode,
                                                  const ModelPipelineServices* family) {
  ModelSide& m = model();
  if (m.ft4_live) ft4_finish(ctx, mode, family);
  // An FT4 abort zeroes the model state the FT3 checks and keys read.
  if (m.ft3_live && !m.state.active) ft3_close(74);
  if (m.ft3_live) ft3_finish(ctx, mode, family);
  // The routine's last group leaves s3 at -1: the model is whole.
  if (!ctx || ctx->gpr[19] != 0xFFFFFFFFu) return;
  if (m.coverage_pending && m.state.active && !m.ft4_live && !m.ft3_live) publish_coverage();
  m.coverage_pending = false;
}

void od_render_model_sprite_pipeline_model_end(void) {
  ModelSide& m = model();
  const bool ft4_was_live = m.ft4_live;
  if (ft4_was_live) model_abort(74);
  if (m.ft3_live) ft3_close(74);
  if (m.coverage_pending && m.state.active && !ft4_was_live) publish_coverage();
  m.coverage_pending = false;
  if (!m.ft4_live && !m.ft3_live) m.state = ModelDrawState{};
}
