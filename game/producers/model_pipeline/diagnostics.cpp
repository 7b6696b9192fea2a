// The pipeline's diagnostics: the resolve outcomes of replayed model
// packets and the three snapshot blocks copied out whole (FT4 with the
// begin counters at its head, FT3 with the repository's source count at
// copy time, sprites with the field sprite family's record after them).
#include "game/native_render/bridge/native_stream.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_snapshots.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/model_pipeline/sprites.h"

namespace model_pipeline {

SupportCounters& support() {
  static SupportCounters counters;
  return counters;
}

namespace {

// Counts one outcome; false for code 0 (the resolver did not own the
// packet) or a code no resolver gives.
bool count_outcome(ModelPipelineReplayCounters& n, uint32_t code) {
  uint64_t* slot = nullptr;
  switch (code) {
    case OD_MODEL_RESOLVE_RESOLVED: slot = &n.resolved; break;
    case OD_MODEL_RESOLVE_NO_SOURCE:
    case 2: slot = &n.not_found; break;
    case OD_MODEL_RESOLVE_STALE: slot = &n.stale; break;
    case OD_MODEL_RESOLVE_LINKAGE: slot = &n.op3_refusals; break;
    case OD_MODEL_RESOLVE_PROOF: slot = &n.ticket_refusals; break;
    case OD_MODEL_RESOLVE_TRANSLATION: slot = &n.translation_failures; break;
    default: return false;
  }
  ++n.total;
  ++*slot;
  return true;
}

bool not_found(uint32_t code) { return code == OD_MODEL_RESOLVE_NO_SOURCE || code == 2; }

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_record_ft3_replay(uint32_t code,
                                                       const GuestRenderNativeStreamMissRequest* request) {
  ModelPipelineReplayCounters& n = support().ft3_replay;
  if (!count_outcome(n, code)) return;
  // The command names the word after the packet's tag.
  if (not_found(code) && request) n.last_not_found_packet = uint32_t(request->command_id - 4) & 0x1FFFFCu;
}

void od_render_model_sprite_pipeline_record_ft4_replay(uint32_t code, bool modulated, uint32_t packet_address) {
  ModelPipelineReplayCounters& n = modulated ? support().ft4_modulated_replay : support().ft4_raw_replay;
  if (!count_outcome(n, code)) return;
  if (modulated && not_found(code)) n.last_not_found_packet = packet_address;
}

void od_render_model_sprite_pipeline_ft4_snapshot(ModelPipelineFt4Snapshot* out) {
  if (!out) return;
  const ModelSide& m = model();
  const SeamSide& side = seams();
  *out = ModelPipelineFt4Snapshot{};
  out->begin = m.counters;
  out->begin.gear_helper_armed = m.gear_armed;
  out->seams = side.ft4_counters;
  out->seams.last_capture_failure = side.ft4_group.failure;
  out->raw_replay = support().ft4_raw_replay;
  out->live = m.ft4_live;
  out->pre_scene_pending = m.pre_scene_pending;
}

void od_render_model_sprite_pipeline_ft3_snapshot(ModelPipelineFt3Snapshot* out) {
  if (!out) return;
  const ModelSide& m = model();
  const SeamSide& side = seams();
  const SupportCounters& n = support();
  *out = ModelPipelineFt3Snapshot{};
  out->seams = side.ft3_counters;
  out->seams.last_capture_failure = side.ft3_group.failure;
  out->replay = n.ft3_replay;
  out->templates = n.ft3_templates;
  out->links_captured = n.links_captured;
  out->links_finished = n.links_finished;
  out->links_dropped = n.links_dropped;
  out->link_mismatches = n.link_mismatches;
  out->link_template_misses = n.link_template_misses;
  out->source_count = od_render_model_repository_ft3_source_count();
  out->first_close_reason = m.ft3_first_close;
  out->live = m.ft3_live;
  out->aborted = m.ft3_aborted;
}

void od_render_model_sprite_pipeline_sprite_snapshot(ModelPipelineSpriteSnapshot* out) {
  if (!out) return;
  *out = ModelPipelineSpriteSnapshot{};
  out->sprites = sprite_counters();
  out->modulated_replay = support().ft4_modulated_replay;
  od_render_field_sprite_diagnostics_update_snapshot(out);
}
