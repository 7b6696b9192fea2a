// The pipeline's clears, code invalidations, invalidation handler and reset.
#include "game/authority/invalidation/invalidation_event.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/sprites.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"

namespace model_pipeline {
namespace {

// Drops captured model, sprite and motion data when the memory or mode they rest on changes. The
// handler sorts events by kind: it first trims gear motion and motion records by address range,
// then uses the classification flags to choose between a plain clear, an abort or a full reset.
// Clears leave the abort counters alone; a model code write during a draw sets them, which stops
// later begins until reset.
constexpr uint32_t kModelCodeReason = 76;
// Event flag bit 10: the write touched sprite data.
constexpr uint32_t kSpriteDataFlag = 1u << 10;

// The sprite step of a code write: sprite code aborts the sprite side,
// sprite data only clears it.
void sprite_step(uint32_t flags) {
  if (flags & OD_RENDER_MUTATION_MASK_SPRITE_CODE)
    od_render_model_sprite_pipeline_invalidate_sprite_code();
  else if (flags & kSpriteDataFlag)
    od_render_model_sprite_pipeline_clear_sprite();
}

void disarm_gear_helper() {
  ModelSide& m = model();
  m.gear_armed = false;
  m.gear_proof = 0;
}

bool in_gear_code(uint32_t address, uint32_t length) {
  // Widened to 64 bits so that start + length cannot wrap. The last address is inclusive and the
  // write's end is not: a write that ends exactly at OD_RENDER_GEAR_CODE_FIRST does not touch the
  // range.
  const uint64_t start = phys(address);
  return length != 0 && start <= OD_RENDER_GEAR_CODE_LAST && start + length > OD_RENDER_GEAR_CODE_FIRST;
}

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_clear_model(void) {
  ModelSide& m = model();
  disarm_gear_helper();
  // route_kind is tested as well because a battle begin sets it without making the state active.
  // FT3 has its own live flag and is cleared apart.
  if (m.state.active || m.ft4_live || m.state.route_kind || m.pre_scene_pending) {
    clear_ft4_capture();
    m.state = ModelDrawState{};
  }
  if (m.ft3_live) clear_ft3_capture();
}

void od_render_model_sprite_pipeline_invalidate_model_data(void) { od_render_model_sprite_pipeline_clear_model(); }

// With no model under way a code write just clears. During one it blocks the staged items, marks
// the pipeline aborted and closes a live FT3 group.
void od_render_model_sprite_pipeline_invalidate_model_code(void) {
  ModelSide& m = model();
  disarm_gear_helper();
  if (!m.state.active && !m.ft4_live) return od_render_model_sprite_pipeline_clear_model();
  // Has to come before clear_ft4_capture, which drops the pending flag this test reads.
  if (m.pre_scene_pending) od_render_submission_pre_scene_block(kModelCodeReason, true);
  clear_ft4_capture();
  m.state = ModelDrawState{};
  m.counters.aborted = 1;
  if (m.counters.first_abort_reason == 0) m.counters.first_abort_reason = kModelCodeReason;
  if (m.ft3_live) ft3_close(kModelCodeReason);
}

void od_render_model_sprite_pipeline_handle_invalidation(const od_render_invalidation_event* event,
                                                         const od_render_invalidation_fanout* fanout) {
  if (!event) return;
  ModelSide& m = model();
  const uint32_t kind = event->kind;
  // In native work mode this kind prunes the motion authority and leaves the captures as they are.
  if (kind == 5 && od_render_submission_native_work_mode()) return od_render_motion_prune_authority();
  if (kind == 2) {
    od_render_gear_motion_invalidate(event->address, event->length);
    if ((m.gear_armed || m.state.route_kind == OD_MODEL_ROUTE_GEAR_HELPER) &&
        in_gear_code(event->address, event->length)) {
      const bool drawing_gear = m.state.route_kind == OD_MODEL_ROUTE_GEAR_HELPER;
      disarm_gear_helper();
      // If the flags below also name model code, the second call finds the state inactive and
      // takes the plain clear path, so the abort is not repeated.
      if (drawing_gear) od_render_model_sprite_pipeline_invalidate_model_code();
    }
  } else if (kind != 4) {
    od_render_gear_motion_reset();
  }
  // Motion records watch their own ranges; a write outside them retires
  // nothing.
  if (kind == 2 || kind == 4) od_render_motion_invalidate_range(event->address, event->length);
  const uint32_t model_flags = event->classification &
                               (OD_RENDER_MUTATION_MASK_MODEL_CODE | OD_RENDER_MUTATION_MASK_MODEL_DATA);
  if (kind == 4 && model_flags == 0) return;
  if (kind == 2 && model_flags == 0) return sprite_step(event->classification);
  // Reached by kinds 2 and 4 when model flags are set, and by the remaining kinds whatever their
  // flags; range-based trimming is not enough there, so the motion records go as a whole.
  od_render_motion_reset();
  switch (kind) {
    case 2:
      if (event->classification & OD_RENDER_MUTATION_MASK_MODEL_CODE)
        od_render_model_sprite_pipeline_invalidate_model_code();
      else
        od_render_model_sprite_pipeline_invalidate_model_data();
      sprite_step(event->classification);
      break;
    case 0:
    case 1:
      od_render_model_sprite_pipeline_clear_model();
      if (sprite_active()) od_render_model_sprite_pipeline_clear_sprite();
      break;
    case 6: {
      const ModelPipelineServices* family =
          fanout ? static_cast<const ModelPipelineServices*>(fanout->model_services_second) : nullptr;
      od_render_model_sprite_pipeline_reset(family);
      break;
    }
    default:
      break;
  }
}

// Returns the pipeline to its starting state, including the abort marks that clears keep. family
// may be null; the FT3 sources are then cleared with a null model.
void od_render_model_sprite_pipeline_reset(const ModelPipelineServices* family) {
  od_render_motion_reset();
  od_render_gear_motion_reset();
  reset_model_side();
  reset_sprite_side();
  support() = SupportCounters{};
  od_render_model_repository_clear_ft4_sources();
  od_render_model_repository_clear_ft3_sources(family ? family->model : nullptr);
}
