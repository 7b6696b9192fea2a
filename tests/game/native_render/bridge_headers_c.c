/* The bridge headers compile as C. */
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/native_render_mode.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"

/* Calling the parser needs its C prototype, and sizeof needs the snapshot to be a complete type in
   C. */
int bridge_headers_c_mode(void) {
  return (int)native_render_mode_parse("native") + (int)sizeof(GuestRenderBridgeSnapshot);
}
