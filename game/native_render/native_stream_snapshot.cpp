// The native stream keeps no report of its own yet: the record stays as the
// caller zeroed it.
#include "game/native_render/native_stream_snapshot.h"

void guest_render_native_stream_snapshot(GuestRenderNativeStreamSnapshot* out) { (void)out; }
