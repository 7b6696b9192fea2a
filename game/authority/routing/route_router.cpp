// The route router: one authority status read per event, then the family
// that owns the event's family id. Family 0 (every event, first), the VRAM
// details of family 6, the native cutover contracts (12) and the UI owner
// streams (14) have files of their own; the producer families are in
// route_router_families.cpp.
#include "game/authority/routing/route_router.h"

#include "game/authority/observation/capture_profile.h"
#include "game/authority/routing/route_router_internal.h"

namespace route_router {
namespace {

bool vram_detail(uint32_t detail) { return detail >= 32 && detail <= 40; }

uint32_t route(Route& r) {
  switch (r.event->family) {
    case 0: return route_family0(r);
    case 6: return vram_detail(r.event->detail) ? route_vram_image_clut(r) : route_producer_family(r);
    case 12: return route_native_contract(r);
    case 14: return route_ui_owner_stream(r);
    default: return route_producer_family(r);
  }
}

}  // namespace
}  // namespace route_router

uint32_t od_render_route_router(PsxCpuContext* ctx, const od_render_route_event* event) {
  if (!event) return OD_RENDER_ROUTE_OBSERVED;
  route_router::Route r = {ctx, event, {}, 0, 0};
  od_render_runtime_composition_status(&r.status);
  r.mode = r.status.mode;
  r.serial = r.status.scene_serial;
  return route_router::route(r);
}

bool od_render_runtime_composition_observe_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t word) {
  static const od_render_route_handler router = {od_render_route_router_profiled};
  return od_render_cutover_dispatch(ctx, pc, word, &router) == OD_RENDER_ROUTE_BYPASS;
}
