// Run-time translation, the parity and device-event trace switches, and the
// renderer's performance record.
#include <stdint.h>
#include <stdio.h>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "debug/protocol/request_args.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/gpu/render/vk_backend.h"

namespace {

using ull = unsigned long long;

constexpr int32_t kXlateText = 1048576;
char s_xlate_text[kXlateText];
char s_vk_perf_text[49152];

// An arm value of 0 or 1 switches; any other leaves the trace as it is.
bool arm_value(int32_t arm) { return arm == 0 || arm == 1; }

}  // namespace

void debug_cmd_xlate(int32_t id, const char* line) {
  char sub[32];
  if (!debug_arg_text(line, "sub", sizeof sub, sub)) snprintf(sub, sizeof sub, "stats");
  const int32_t n = text_xlate_debug_json(sub, s_xlate_text, kXlateText);
  s_xlate_text[n < 0 ? 0 : (n > kXlateText - 1 ? kXlateText - 1 : n)] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, s_xlate_text);
}

// The reset comes first, then the arm, and the reply reads the state after
// both; the reply text carries its own newline.
void debug_cmd_parity_ctl(int32_t id, const char* line) {
  const int32_t arm = debug_arg_int(line, "arm", -1);
  if (debug_arg_int(line, "reset", 0) != 0) parity_trace_reset();
  if (arm_value(arm)) parity_trace_arm(arm);
  char reply[160];
  snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
           parity_trace_is_armed(), parity_trace_is_frozen(), ull(parity_trace_total()));
  debug_server_send_line(reply);
}

void debug_cmd_devtrace_ctl(int32_t id, const char* line) {
  const int32_t arm = debug_arg_int(line, "arm", -1);
  if (debug_arg_int(line, "reset", 0) != 0) device_trace_reset();
  if (arm_value(arm)) device_trace_arm(arm);
  char reply[128];
  snprintf(reply, sizeof reply, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
           ull(device_trace_total()));
  debug_server_send_line(reply);
}

// The record has no frames to count in this system: "count" is read for the
// request's form only.
void debug_cmd_vk_perf(int32_t id, const char* line) {
  (void)debug_arg_int(line, "count", 60);
  if (vk_perf_json(s_vk_perf_text, sizeof s_vk_perf_text) <= 0) s_vk_perf_text[0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, s_vk_perf_text[0] ? s_vk_perf_text : "[]");
}
