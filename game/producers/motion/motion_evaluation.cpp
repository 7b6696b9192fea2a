// Motion evaluation: a record pair's poses at a phase, corrected to the
// guest's own matrices at both ends (see motion_evaluation.h).
//
// An evaluation keeps five matrix sets: A at the phase and corrected, L and
// N the guest's exact previous and current matrices, and the references D
// and R that the native depth and the reference offsets use. The correction
// moves A by the difference between the guest's matrices and the
// interpolated endpoints, blended by the phase, so that phase 0 and phase 1
// are the guest's matrices exactly and nothing jumps in between.
//
// Caller-owned evaluations only; no module state. Any thread, with evaluate
// and advance never overlapping readers of the same evaluation.
#include "game/producers/motion/motion_evaluation.h"

#include <cmath>
#include <cstring>

namespace {

bool phase_ok(double x) { return std::isfinite(x) && x >= 0.0 && x <= 1.0; }

// The entry's guest matrix as a MotionMatrix: rotation / 4096, integer
// translation.
void guest_matrix(const MotionEntry& e, MotionMatrix* out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out->m[r][c] = e.guest_rotation[3 * r + c] / 4096.0;
    out->m[r][3] = e.guest_translation[r];
  }
}

bool entries_continue(const MotionEntry& p, const MotionEntry& q) {
  if (p.part_id != q.part_id || p.parent_index != q.parent_index ||
      p.parent_scale_compensation != q.parent_scale_compensation || p.s16_translation != q.s16_translation ||
      p.bindable != q.bindable)
    return false;
  if (q.s16_translation)
    for (int k = 0; k < 3; ++k)
      if (std::fabs(q.local_pose.translation[k] - p.local_pose.translation[k]) > 32768.0) return false;
  return true;
}

// Whether the previous record continues into the current one.
bool continuous_pair(const MotionRecord& p, const MotionRecord& q) {
  if (std::memcmp(p.scope_words, q.scope_words, 3 * sizeof q.scope_words[0]) != 0 || p.entity_key != q.entity_key ||
      std::memcmp(p.source_words, q.source_words, sizeof q.source_words) != 0 ||
      !(p.scope_words[3] < q.scope_words[3]) || p.discrete || q.discrete || p.mode != q.mode ||
      p.entry_count != q.entry_count || p.chain != q.chain || p.unit_scale != q.unit_scale ||
      std::memcmp(p.wrap_period, q.wrap_period, sizeof q.wrap_period) != 0)
    return false;
  for (uint32_t i = 0; i < q.entry_count; ++i)
    if (!entries_continue(p.entries[i], q.entries[i])) return false;
  return true;
}

// x = a - (b + (c - b) (1 - phase)) + (d + (e - d) (1 - phase)), element by
// element over all twelve values.
void correct(MotionMatrix& x, const MotionMatrix& b, const MotionMatrix& c, const MotionMatrix& d,
             const MotionMatrix& e, double phase) {
  const double w = 1.0 - phase;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k)
      x.m[r][k] = x.m[r][k] - (b.m[r][k] + (c.m[r][k] - b.m[r][k]) * w) + (d.m[r][k] + (e.m[r][k] - d.m[r][k]) * w);
}

bool resolve(const od_render_motion_handle& h, const MotionRecord** out) { return od_render_motion_view(out, h) != 0; }

}  // namespace

uint8_t od_render_motion_evaluate(MotionEvaluation* ev, double phase, od_render_motion_handle previous,
                                  od_render_motion_handle current) {
  if (!ev || !phase_ok(phase)) return 0;
  const MotionRecord* q = nullptr;
  const MotionRecord* p = nullptr;
  if (!resolve(current, &q)) return 0;
  const bool continuous = resolve(previous, &p) && continuous_pair(*p, *q);

  std::memset(ev, 0, sizeof *ev);
  ev->current = current;
  if (continuous) {
    ev->previous = previous;
    ev->phase = phase;
    ev->continuous = 1;
  } else {
    ev->previous = current;
    p = q;
    ev->phase = phase = 1.0;
  }
  const uint32_t n = ev->entry_count = q->entry_count;

  // N first: its wrap updates hold for L and A.
  if (!motion_evaluate_poses(p, q, ev->wrap_offset, 1, 0, &ev->current_set, 1.0) ||
      !motion_evaluate_poses(p, q, ev->wrap_offset, 0, 0, &ev->previous_set, 0.0) ||
      !motion_evaluate_poses(p, q, ev->wrap_offset, 0, 0, &ev->phase_set, phase))
    return 0;
  std::memcpy(ev->evaluated_previous, ev->previous_set.entries, n * sizeof(MotionMatrix));
  std::memcpy(ev->evaluated_current, ev->current_set.entries, n * sizeof(MotionMatrix));

  const bool exact_references = q->mode >= OD_RENDER_MOTION_MODE_ROOTED;
  if (!exact_references) {
    ev->reference_phase = ev->phase_set;
    ev->reference_current = ev->current_set;
  }
  for (uint32_t i = 0; i < n; ++i) {
    motion_entry_projection(p, i, &ev->previous_projection[i]);
    motion_entry_projection(q, i, &ev->current_projection[i]);
  }

  for (uint32_t i = 0; i < n; ++i) {
    MotionMatrix gp, gc;
    guest_matrix(p->entries[i], &gp);
    guest_matrix(q->entries[i], &gc);
    MotionMatrix& a = ev->phase_set.entries[i];
    if (phase == 0.0) a = gp;
    else if (phase == 1.0) a = gc;
    else correct(a, ev->current_set.entries[i], ev->previous_set.entries[i], gc, gp, phase);
    ev->previous_set.entries[i] = gp;
    ev->current_set.entries[i] = gc;
  }
  if (exact_references) {
    ev->reference_phase = ev->phase_set;
    ev->reference_current = ev->current_set;
  }
  return 1;
}

uint8_t od_render_motion_advance(MotionEvaluation* ev, double phase) {
  if (!ev || !phase_ok(phase)) return 0;
  const MotionRecord* q = nullptr;
  const MotionRecord* p = nullptr;
  if (!resolve(ev->current, &q) || !resolve(ev->previous, &p)) return 0;
  if (q->entry_count != ev->entry_count || p->entry_count != ev->entry_count) return 0;
  if (!ev->continuous) {
    phase = 1.0;
    p = q;
  }
  if (!motion_evaluate_poses(p, q, ev->wrap_offset, 0, 0, &ev->phase_set, phase)) return 0;
  const bool exact_references = q->mode >= OD_RENDER_MOTION_MODE_ROOTED;
  if (!exact_references) ev->reference_phase = ev->phase_set;
  for (uint32_t i = 0; i < ev->entry_count; ++i) {
    MotionMatrix& a = ev->phase_set.entries[i];
    if (phase == 1.0) a = ev->current_set.entries[i];
    else if (phase == 0.0) a = ev->previous_set.entries[i];
    else
      correct(a, ev->evaluated_current[i], ev->evaluated_previous[i], ev->current_set.entries[i],
              ev->previous_set.entries[i], phase);
  }
  if (exact_references) ev->reference_phase = ev->phase_set;
  ev->phase = phase;
  return 1;
}
