// The guest projection capture and the battling HUD packet test of the
// motion services (least form of the HUD test: no packet area is known
// until the field and model producers register them).
#include "game/native_render/motion_services.h"
#include "runtime/core/cpu_context.h"

int od_render_battling_hud_packet(uint32_t) { return 0; }

void od_render_runtime_capture_shadow_projection(const PsxCpuContext* cpu, MotionShadowProjection* out) {
  if (!cpu || !out) return;
  const uint32_t* c = cpu->gte_ctrl;
  for (int i = 0; i < 4; ++i) {
    out->rotation[2 * i] = int16_t(c[i] & 0xFFFF);
    out->rotation[2 * i + 1] = int16_t(c[i] >> 16);
  }
  out->rotation[8] = int16_t(c[4] & 0xFFFF);
  for (int i = 0; i < 3; ++i) out->translation[i] = int32_t(c[5 + i]);
  out->offset[0] = int32_t(c[24]);
  out->offset[1] = int32_t(c[25]);
  out->distance = uint16_t(c[26]);
}
