// The native render mode and its control (see native_render_mode.h). The
// control only sequences the host's hooks; every decision about whether
// native presentation may start is the host's (hook 0) or follows from the
// interpolation history (hook 5).
#include "game/native_render/bridge/native_render_mode.h"

#include <string.h>

NativeRenderMode native_render_mode_parse(const char* text) {
  if (!text) return NATIVE_RENDER_MODE_ORIGINAL;
  if (!strcmp(text, "shadow")) return NATIVE_RENDER_MODE_SHADOW;
  if (!strcmp(text, "native")) return NATIVE_RENDER_MODE_NATIVE;
  return NATIVE_RENDER_MODE_ORIGINAL;
}

NativeRenderMode native_render_mode_resolve(const char* configured, const char* environment,
                                            const char* command_line) {
  // Only null falls through to the next source. A command line of "foo" with an environment of
  // "native" gives original, because the chosen text is parsed alone and the others are not
  // retried.
  const char* text = command_line ? command_line : environment ? environment : configured;
  return native_render_mode_parse(text);
}

// An unknown number such as 7 is named "original" here, although the boundary refuses it rather
// than treating it as original.
const char* native_render_mode_name(uint32_t mode) {
  switch (mode) {
    case NATIVE_RENDER_MODE_SHADOW: return "shadow";
    case NATIVE_RENDER_MODE_NATIVE: return "native";
    default: return "original";
  }
}

const char* native_render_presentation_gate_reason_name(uint32_t reason) {
  switch (reason) {
    case NATIVE_RENDER_GATE_NONE: return "none";
    case NATIVE_RENDER_GATE_REQUESTED_ORIGINAL: return "requested_original";
    case NATIVE_RENDER_GATE_OPENGL_REQUIRED: return "opengl_required";
    case NATIVE_RENDER_GATE_HISTORY_NOT_EMPTY: return "history_not_empty";
    default: return "unknown";
  }
}

bool native_render_mode_control_init(NativeRenderModeControl* control, const NativeRenderModeControlHooks* hooks,
                                     uint64_t user, bool interpolation, bool smoothing) {
  if (!control || !hooks) return false;
  // All six hooks are checked before the first write, since later calls go through them without a
  // null check.
  if (!hooks->can_present_natively || !hooks->set_interpolation || !hooks->set_interpolation_suspended ||
      !hooks->set_smoothing || !hooks->reset_interpolation_history || !hooks->interpolation_history_depth)
    return false;
  *control = NativeRenderModeControl{};
  // The record is copied, so the caller's hooks structure need not outlive this call; whatever
  // user refers to must stay valid for as long as the hooks use it.
  control->hooks = *hooks;
  control->user = user;
  control->state.interpolation_requested = interpolation;
  control->state.smoothing_requested = smoothing;
  control->initialized = 1;
  hooks->set_interpolation_suspended(false, user);
  hooks->set_interpolation(interpolation, user);
  hooks->set_smoothing(smoothing, user);
  control->state.interpolation_applied = interpolation;
  control->state.smoothing_applied = smoothing;
  control->state.last_history_depth = hooks->interpolation_history_depth(user);
  return true;
}

void native_render_mode_control_set_interpolation(NativeRenderModeControl* control, bool on) {
  if (!control) return;
  control->state.interpolation_requested = on;
  // While native is held, the host is not called and only the request changes; the original branch
  // of boundary_step() applies it later.
  if (!control->initialized || control->state.native_held) return;
  control->hooks.set_interpolation(on, control->user);
  control->state.interpolation_applied = on;
}

void native_render_mode_control_set_smooth(NativeRenderModeControl* control, bool on) {
  if (!control) return;
  control->state.smoothing_requested = on;
  if (!control->initialized) return;
  // Smoothing stays off while native presentation is held.
  const bool applied = control->state.native_held ? false : on;
  // Unlike the interpolation setter, this calls the hook even while native is held, passing false
  // whatever was requested.
  control->hooks.set_smoothing(applied, control->user);
  control->state.smoothing_applied = applied;
}

namespace {

bool boundary_step(NativeRenderModeControl* c, uint32_t requested, uint64_t a, uint64_t b, uint64_t x) {
  NativeRenderModeControlState& s = c->state;
  const NativeRenderModeControlHooks& h = c->hooks;
  if (requested == NATIVE_RENDER_MODE_ORIGINAL) {
    s.native_held = 0;
    s.gate_reason = NATIVE_RENDER_GATE_REQUESTED_ORIGINAL;
    // The suspension is lifted before the remembered requests are applied, the same order as in
    // init.
    h.set_interpolation_suspended(false, c->user);
    h.set_interpolation(s.interpolation_requested, c->user);
    h.set_smoothing(s.smoothing_requested, c->user);
    s.interpolation_applied = s.interpolation_requested;
    s.smoothing_applied = s.smoothing_requested;
    return true;
  }
  // With original handled above, this leaves only 1 and 2, so requested - 1 below gives kind 0 or
  // 1 and cannot wrap.
  if (requested != NATIVE_RENDER_MODE_SHADOW && requested != NATIVE_RENDER_MODE_NATIVE) {
    s.gate_reason = NATIVE_RENDER_GATE_OPENGL_REQUIRED;
    return false;
  }
  // The hook sees the state as it was before the switch. A refusal changes only the gate reason
  // here: a hold from an earlier boundary stays, and so do the applied flags.
  if (!h.can_present_natively(c->user, requested - 1, &s, a, b, x)) {
    s.gate_reason = NATIVE_RENDER_GATE_OPENGL_REQUIRED;
    return false;
  }
  s.native_held = 1;
  h.set_interpolation_suspended(true, c->user);
  h.set_interpolation(false, c->user);
  h.set_smoothing(false, c->user);
  s.interpolation_applied = 0;
  s.smoothing_applied = 0;
  h.reset_interpolation_history(c->user);
  // The depth is read back rather than assumed. If 2 remain after the reset, the step fails but
  // native_held stays 1 with interpolation and smoothing off, until an original boundary restores
  // them.
  if (h.interpolation_history_depth(c->user) != 0) {
    s.gate_reason = NATIVE_RENDER_GATE_HISTORY_NOT_EMPTY;
    return false;
  }
  s.gate_reason = NATIVE_RENDER_GATE_NONE;
  return true;
}

}  // namespace

bool native_render_mode_control_boundary(NativeRenderModeControl* control, uint32_t requested,
                                         NativeRenderModeControlState* out, uint64_t a, uint64_t b, uint64_t c) {
  if (!control || !control->initialized || !out) return false;
  const bool result = boundary_step(control, requested, a, b, c);
  // The depth is refreshed and the state copied out after a refused step too, so the caller can
  // read the gate reason; only invalid arguments leave out unwritten.
  control->state.last_history_depth = control->hooks.interpolation_history_depth(control->user);
  *out = control->state;
  return result;
}

// No hook is called, so last_history_depth is the value from init or the latest boundary, not a
// live reading.
bool native_render_mode_control_snapshot(const NativeRenderModeControl* control, NativeRenderModeControlState* out) {
  if (!control || !control->initialized || !out) return false;
  *out = control->state;
  return true;
}
