// Injected pad input (see input_override.h).
#include "debug/input_override.h"

#include <string.h>

#include "debug/debug_server.h"

namespace {

// Holds the injected pad state in one object and steps it as it is read. Each call of
// debug_server_get_input_override uses up one read, of the route's current step or, with no route
// running, of the manual word, so a second call in a frame shortens the input. Reading the axes or
// turbo changes nothing.
DebugInputOverride s_input;

uint8_t axis_byte(int32_t v) { return v < 0 ? 128 : v > 255 ? 255 : uint8_t(v); }

}  // namespace

DebugInputOverride& debug_input_override() { return s_input; }

void debug_input_set_axes(int32_t lx, int32_t ly, int32_t rx, int32_t ry) {
  s_input.axes_valid = lx >= 0 || ly >= 0 || rx >= 0 || ry >= 0;
  s_input.axes[0] = axis_byte(lx);
  s_input.axes[1] = axis_byte(ly);
  s_input.axes[2] = axis_byte(rx);
  s_input.axes[3] = axis_byte(ry);
}

int32_t debug_server_get_input_override(void) {
  DebugInputOverride& in = s_input;
  if (in.route_active && in.route_index < in.route_steps) {
    const InputRouteStep& step = in.route[in.route_index];
    const int32_t word = step.pad;
    if (in.route_remaining == 0) return word;
    // A step of 3 frames returns its word on three reads; the third also loads the next step's
    // count or ends the route.
    if (--in.route_remaining == 0) {
      if (++in.route_index < in.route_steps)
        in.route_remaining = in.route[in.route_index].frames;
      else
        in.route_active = 0;
    }
    return word;
  }
  const int32_t word = in.buttons;
  if (word != -1 && in.frames > 0 && --in.frames == 0) in.buttons = -1;
  return word;
}

int debug_server_get_axis_override(uint8_t out[4]) {
  if (!s_input.axes_valid) return 0;
  if (out) memcpy(out, s_input.axes, 4);
  return 1;
}

int debug_server_turbo_enabled(void) { return s_input.turbo != 0; }
