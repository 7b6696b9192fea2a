// Commands that drive the emulation rather than read traces: the scripted
// input route, the turbo flag, savestate requests, a guest function called
// from a poll, conservative event stepping, two renderer tuning values, the
// savestate timing record and the GTE registers, and the answers of two
// commands of an on-screen overlay this system does not have.
#include <stdio.h>
#include <string.h>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/input_override.h"
#include "debug/protocol/request_args.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/devices/gte/gte.h"
#include "state/savestate/boot_state.h"
#include "state/netplay/netplay.h"
#include "state/savestate/savestate.h"

// The savestate writer and its requests come with the state library, which
// needs the game's identity; many programs link the debug server without a
// game, so these are weak references, null there (a request is refused and
// the timing record is empty).
#pragma weak savestate_request_save
#pragma weak savestate_request_load
#pragma weak psx_netplay_active
#pragma weak psx_netplay_is_host
#pragma weak psx_netplay_request_save
#pragma weak psx_netplay_request_load
#pragma weak boot_state_save_perf_json

namespace {

// The return address a called guest function comes back to: a word of the
// kernel area no guest code runs at, so only the call's own return ends it.
constexpr uint32_t kCallReturn = 0x80001720;

}  // namespace

void debug_cmd_input_route_append(int32_t id, const char* line) {
  DebugInputOverride& in = debug_input_override();
  if (in.route_active) return debug_reply_error(id, "input route is active");
  const int32_t frames = debug_arg_int(line, "frames", -1);
  if (frames <= 0) return debug_reply_error(id, "frames must be positive");
  const uint32_t buttons = uint32_t(debug_arg_int(line, "buttons", -1));
  if (buttons > 0xFFFF) return debug_reply_error(id, "buttons must be a 16-bit pad word");
  if (in.route_steps >= DEBUG_INPUT_ROUTE_STEPS) return debug_reply_error(id, "input route is full");
  in.route[in.route_steps++] = InputRouteStep{uint32_t(frames), uint16_t(buttons)};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, in.route_steps);
}

void debug_cmd_input_route_start(int32_t id, const char*) {
  DebugInputOverride& in = debug_input_override();
  if (in.route_steps == 0) return debug_reply_error(id, "input route is empty");
  in.buttons = -1;
  in.frames = 0;
  in.axes_valid = 0;
  in.route_index = 0;
  in.route_remaining = in.route[0].frames;
  in.route_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, in.route_steps,
                        static_cast<unsigned long long>(psx_core::host_frame_count()));
}

void debug_cmd_turbo(int32_t id, const char* line) {
  int32_t value = debug_arg_int(line, "enabled", -1);
  if (value < 0) value = debug_arg_int(line, "on", -1);
  if (value < 0) return debug_reply_error(id, "missing enabled");
  debug_input_override().turbo = value != 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, int(debug_input_override().turbo));
}

void debug_cmd_savestate(int32_t id, const char* line) {
  const int32_t slot = debug_arg_int(line, "slot", -1);
  if (slot < 0) return debug_reply_error(id, "missing slot");
  char op[16];
  if (!debug_arg_text(line, "op", sizeof op, op)) return debug_reply_error(id, "missing op");
  const bool save = strcmp(op, "save") == 0;
  if (!save && strcmp(op, "load") != 0) return debug_reply_error(id, "op must be save|load");
  int accepted = 0;
  if (psx_netplay_active && psx_netplay_active()) {
    if (!psx_netplay_is_host()) return debug_reply_error(id, "savestate refused (netplay guest; host-only)");
    accepted = save ? psx_netplay_request_save(uint32_t(slot)) : psx_netplay_request_load(uint32_t(slot));
  } else if (savestate_request_save) {
    accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
  }
  if (!accepted)
    return debug_reply_error(
        id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

// The call runs between two instructions of the interrupted guest code, so
// the record's registers are put back afterwards as an interrupt handler
// would leave them; only the function's memory effects stay.
void debug_cmd_call_func(int32_t id, const char* line) {
  PsxCpuContext* c = debug_cpu_ptr;
  if (!c) return debug_reply_error(id, "no cpu");
  uint32_t addr;
  if (!debug_arg_hex(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
  static const char* const kArgs[] = {"a0", "a1", "a2", "a3"};
  uint32_t args[4];
  bool given[4];
  for (int i = 0; i < 4; ++i) given[i] = debug_arg_hex(line, kArgs[i], &args[i]);
  uint32_t saved_gpr[32];
  memcpy(saved_gpr, c->gpr, sizeof saved_gpr);
  const uint32_t saved_hi = c->hi, saved_lo = c->lo, saved_pc = c->pending_pc;
  for (int i = 0; i < 4; ++i)
    if (given[i]) c->gpr[4 + i] = args[i];
  c->gpr[31] = kCallReturn;
  psx_dispatch_call(c, addr, kCallReturn);
  const uint32_t v0 = c->gpr[2];
  memcpy(c->gpr, saved_gpr, sizeof saved_gpr);
  c->hi = saved_hi;
  c->lo = saved_lo;
  c->pending_pc = saved_pc;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"v0\":\"0x%08X\"}", id, v0);
}

void debug_cmd_snapshot_perf(int32_t id, const char*) {
  char perf[2048];
  const size_t n = boot_state_save_perf_json ? boot_state_save_perf_json(perf, sizeof perf) : 0;
  if (n == 0 || n >= sizeof perf - 1) return debug_reply_error(id, "snapshot_perf response overflow");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot_perf\":%s}", id, perf);
}

void debug_cmd_gte_state(int32_t id, const char*) {
  const PsxCpuContext* c = debug_cpu_ptr;
  if (!c) return debug_reply_error(id, "no cpu");
  char text[1024];
  int n = snprintf(text, sizeof text, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id,
                   static_cast<unsigned long long>(gte_get_exec_count()));
  for (int r = 0; r < 32; ++r) n += snprintf(text + n, sizeof text - size_t(n), r ? ",\"0x%08X\"" : "\"0x%08X\"", c->gte_ctrl[r]);
  n += snprintf(text + n, sizeof text - size_t(n), "],\"gte_data\":[");
  for (int r = 0; r < 32; ++r) n += snprintf(text + n, sizeof text - size_t(n), r ? ",\"0x%08X\"" : "\"0x%08X\"", c->gte_data[r]);
  snprintf(text + n, sizeof text - size_t(n), "]}");
  debug_server_send_line(text);
}

void debug_cmd_overlay_native_event_granularity(int32_t id, const char* line) {
  char mode[32];
  if (!debug_arg_text(line, "mode", sizeof mode, mode))
    return debug_reply_error(id, "missing mode (conservative|normal)");
  g_event_step_conservative = strcmp(mode, "conservative") == 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

void debug_cmd_anisotropy(int32_t id, const char* line) {
  const int32_t value = debug_arg_int(line, "value", -1);
  if (value != -1 && value != 0 && value != 2 && value != 4 && value != 8 && value != 16)
    return debug_reply_error(id, "value must be 0, 2, 4, 8 or 16");
  if (value >= 0) gl_renderer_set_anisotropy(value);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"value\":%d}\n", id, gl_renderer_anisotropy());
}

void debug_cmd_texture_filter_strength(int32_t id, const char* line) {
  const int32_t value = debug_arg_int(line, "value", -1);
  if (value < -1 || value > 100) return debug_reply_error(id, "value must be 0..100");
  if (value >= 0) gl_renderer_set_scene_filter_strength(value);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"value\":%d}\n", id, gl_renderer_scene_filter_strength());
}

void debug_cmd_overlay_widget_action(int32_t id, const char* line) {
  char name[64];
  if (!debug_arg_text(line, "name", sizeof name, name)) return debug_reply_error(id, "missing name");
  debug_arg_int(line, "value", 0);
  debug_arg_int(line, "value2", 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"unknown name\"}\n", id);
}

void debug_cmd_overlay_toggle(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"visible\":false}\n", id);
}
