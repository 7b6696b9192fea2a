// The pose evaluation of a motion record pair at one phase (see
// motion_evaluation.h): the camera interpolated and inverted into the view,
// every entry's local pose interpolated, composed through its parents (or,
// in the rooted mode, under entry 0) and moved into view space, with a
// chain's wrap anchor and periods applied.
//
// It is shared by the evaluation (three sets per pair) and the commands'
// static pose (a record against itself at phase 1). No state; any thread.
#include <cmath>
#include <cstring>

#include "game/producers/motion/motion_evaluation.h"

void motion_entry_projection(const MotionRecord* record, uint32_t entry, MotionProjection* out) {
  const MotionEntry& e = record->entries[entry];
  std::memset(out, 0, sizeof *out);
  std::memcpy(out->matrix.rotation, e.guest_rotation, sizeof e.guest_rotation);
  std::memcpy(out->matrix.translation, e.guest_translation, sizeof e.guest_translation);
  out->screen_offset_x = int32_t(record->screen_offset_x * 65536.0);
  out->screen_offset_y = int32_t(record->screen_offset_y * 65536.0);
  out->projection_distance = uint16_t(int32_t(record->projection_distance));
}

namespace {

// Subtracts the nearest whole number of periods (none for period 0).
double wrapped(double d, double period) { return period > 0 ? d - period * std::floor(d / period + 0.5) : d; }

}  // namespace

uint8_t motion_evaluate_poses(const MotionRecord* p, const MotionRecord* q, double wrap[3], uint8_t update,
                              uint8_t keep, MotionMatrixSet* out, double x) {
  if (!keep) std::memset(out, 0, sizeof *out);

  // The camera, inverted: the view matrix.
  MotionPose camera;
  motion_pose_interpolate(&p->camera_pose, &q->camera_pose, x, &camera);
  MotionMatrix c;
  motion_pose_matrix(&camera, &c);
  if (!motion_matrix_invert(&c, &out->view)) return 0;
  const MotionMatrix& view = out->view;

  out->screen_offset_x = p->screen_offset_x + (q->screen_offset_x - p->screen_offset_x) * x;
  out->screen_offset_y = p->screen_offset_y + (q->screen_offset_y - p->screen_offset_y) * x;
  out->projection_distance = p->projection_distance + (q->projection_distance - p->projection_distance) * x;
  out->depth_slope = p->depth_slope + (q->depth_slope - p->depth_slope) * x;

  // Local poses into model space, parents first.
  const uint32_t n = q->entry_count;
  MotionPose local[OD_RENDER_MOTION_MAX_ENTRIES];
  MotionMatrix model[OD_RENDER_MOTION_MAX_ENTRIES];
  for (uint32_t i = 0; i < n; ++i) {
    const MotionEntry& pe = p->entries[i];
    const MotionEntry& qe = q->entries[i];
    motion_pose_interpolate(&pe.local_pose, &qe.local_pose, x, &local[i]);
    if (q->chain && qe.parent_index < 0)
      for (int k = 0; k < 3; ++k) {
        const double d = wrapped(qe.local_pose.translation[k] - pe.local_pose.translation[k], q->wrap_period[k]);
        local[i].translation[k] = pe.local_pose.translation[k] + d * x;
      }
    motion_pose_matrix(&local[i], &model[i]);
    const int32_t parent = qe.parent_index;
    if (parent < 0) continue;
    if (qe.parent_scale_compensation) {
      for (int k = 0; k < 3; ++k) {
        const double s = local[parent].scale[k];
        if (!(std::fabs(s) >= 1e-8)) return 0;
        for (int j = 0; j < 3; ++j) model[i].m[k][j] /= s;
      }
    }
    if (!(q->mode == OD_RENDER_MOTION_MODE_ROOTED && parent == 0))
      motion_matrix_compose(&model[parent], &model[i], &model[i]);
  }

  // Each entry into view space: the rooted mode's entry 0 over the others,
  // the chain's anchor and wrap, the unit scale.
  for (uint32_t j = 0; j < n; ++j) {
    MotionMatrix w = model[j];
    if (j > 0 && q->mode == OD_RENDER_MOTION_MODE_ROOTED) motion_matrix_compose(&model[0], &w, &w);
    if (q->chain) {
      for (int k = 0; k < 3; ++k) {
        const double period = q->wrap_period[k];
        const double d = wrapped(q->wrap_anchor[k] - p->wrap_anchor[k], period);
        const double rel = w.m[k][3] - (p->wrap_anchor[k] + d * x);
        if (update && j == n - 1 && period > 0) {
          if (rel < -0x4000) wrap[k] = period;
          else if (rel > 0x4000) wrap[k] = -period;
        }
        w.m[k][3] = rel + wrap[k];
      }
    }
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) w.m[r][k] *= q->unit_scale;
    motion_matrix_compose(&view, &w, &out->entries[j]);
  }
  return 1;
}
