// Snapshots of producers that do not report yet leave the record as the
// caller zeroed it.
#include "game/authority/render_auth_snapshots.h"

void psx_od_render_auth_overlay_ft4_snapshot(OdRenderAuthOverlayFt4Snapshot* out) { (void)out; }
