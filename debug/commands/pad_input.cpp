// Pad input commands: the manual override word (held, or for a number of
// reads), the stick override, the input route's state, and the pads as the
// serial port sees them.
#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/input_override.h"
#include "debug/protocol/request_args.h"
#include "runtime/devices/sio/pad.h"

namespace {

// The stick override's four axes, -1 each when absent.
struct Axes {
  int32_t lx, ly, rx, ry;
};
// An axis missing from the request comes back as -1, and set_axes passes that value on unchanged.
Axes read_axes(const char* line) {
  return Axes{debug_arg_int(line, "lx", -1), debug_arg_int(line, "ly", -1), debug_arg_int(line, "rx", -1),
              debug_arg_int(line, "ry", -1)};
}
void set_axes(const Axes& a) { debug_input_set_axes(a.lx, a.ly, a.rx, a.ry); }

const char* truth(int v) { return v ? "true" : "false"; }

}  // namespace

// Holds a button word: frames is stored as 0, where debug_cmd_press stores a read count. The word
// is parsed as hex, and a request without it is refused before any override state changes.
void debug_cmd_set_input(int32_t id, const char* line) {
  uint32_t buttons;
  if (!debug_arg_hex(line, "buttons", &buttons)) return debug_reply_error(id, "missing buttons");
  const Axes axes = read_axes(line);
  DebugInputOverride& in = debug_input_override();
  in.buttons = int32_t(buttons);
  in.frames = 0;
  set_axes(axes);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_press(int32_t id, const char* line) {
  const int32_t buttons = debug_arg_int(line, "buttons", -1);
  // The default of -1 for a missing argument falls in the rejected range. It is also the value
  // debug_cmd_clear_input stores for no button override, so a negative word never gets into the
  // state from here.
  if (buttons < 0) return debug_reply_error(id, "missing buttons");
  const int32_t frames = debug_arg_int(line, "frames", 2);
  const Axes axes = read_axes(line);
  DebugInputOverride& in = debug_input_override();
  in.buttons = buttons;
  in.frames = frames;
  set_axes(axes);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Drops buttons, axes and route progress together. The route's step count stays, unlike in
// debug_cmd_input_route_clear, so the status reply still reports those steps.
void debug_cmd_clear_input(int32_t id, const char*) {
  DebugInputOverride& in = debug_input_override();
  in.route_active = 0;
  in.route_index = 0;
  in.route_remaining = 0;
  in.buttons = -1;
  in.frames = 0;
  in.axes_valid = 0;
  // 0x80 is the middle of a byte's range, so the stored axes read as centred sticks. The loop
  // variable is a reference, which makes it write to the shared state.
  for (uint8_t& axis : in.axes) axis = 0x80;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Empties the route by zeroing its step count as well. A button or stick override stays in force.
void debug_cmd_input_route_clear(int32_t id, const char*) {
  DebugInputOverride& in = debug_input_override();
  in.route_active = 0;
  in.route_steps = 0;
  in.route_index = 0;
  in.route_remaining = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Keeps route_index and route_steps, so the status command can still show where the route stopped.
void debug_cmd_input_route_stop(int32_t id, const char*) {
  DebugInputOverride& in = debug_input_override();
  in.route_active = 0;
  in.route_remaining = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void debug_cmd_input_route_status(int32_t id, const char*) {
  const DebugInputOverride& in = debug_input_override();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                        truth(in.route_active), in.route_steps, in.route_index, in.route_remaining);
}

// The top-level pad field repeats slot 0's buttons. Each word is masked to 16 bits to fit its four
// hex digits, while the override is printed as signed decimal so that -1 stays recognisable.
void debug_cmd_pad_status(int32_t id, const char*) {
  uint32_t buttons[2];
  uint8_t sticks[2][4];
  for (int port = 0; port < 2; ++port) {
    buttons[port] = sio_get_pad_buttons_slot(port);
    sio_get_pad_sticks(port, sticks[port]);
  }
  const DebugInputOverride& in = debug_input_override();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\","
      "\"slot0\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},"
      "\"slot1\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]},"
      "\"override\":%d,\"override_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
      id, buttons[0] & 0xFFFF, buttons[0] & 0xFFFF, truth(sio_get_pad_connected(0)), truth(sio_get_pad_analog(0)),
      sticks[0][0], sticks[0][1], sticks[0][2], sticks[0][3], buttons[1] & 0xFFFF, truth(sio_get_pad_connected(1)),
      truth(sio_get_pad_analog(1)), sticks[1][0], sticks[1][1], sticks[1][2], sticks[1][3], in.buttons, in.frames,
      in.axes[0], in.axes[1], in.axes[2], in.axes[3], truth(in.axes_valid));
}
