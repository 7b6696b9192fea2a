// Screen commands: the host's present-shot handshake, the display ring's
// occupancy and the window shot (armed; nothing in this system captures
// the window).
#include "debug/commands/commands.h"
#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug/output_files.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/request_args.h"
#include "host/runtime/screenshot_handshake.h"

void debug_cmd_present_shot_seq(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, int(present_shot_seq()),
                        int(present_shot_ok()));
}

void debug_cmd_display_ring_stats(int32_t id, const char*) {
  int valid = 0;
  uint32_t oldest = 0, newest = 0;
  const DisplayRingSlot* ring = debug_display_ring();
  for (int i = 0; i < DEBUG_DISPLAY_RING_SLOTS; ++i) {
    if (!ring[i].pixels || !ring[i].valid) continue;
    if (!valid || ring[i].frame < oldest) oldest = ring[i].frame;
    if (!valid || ring[i].frame > newest) newest = ring[i].frame;
    ++valid;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":%d,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, DEBUG_DISPLAY_RING_SLOTS, valid, oldest, newest);
}

void debug_cmd_window_shot(int32_t id, const char* line) {
  char path[512] = "window_shot.png";
  debug_arg_text(line, "path", sizeof path, path);
  if (!debug_output_path_allowed(path)) return debug_reply_error(id, DEBUG_OUTPUT_OUTSIDE);
  char echo[DEBUG_JSON_ESCAPE_BYTES];
  debug_json_escape(echo, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"armed\":true}\n", id, echo);
}
