#include "uiot_run.h"

#include <string>

#include "game/native_render/vram/vram_resources.h"
#include "guest_harness.h"
#include "tests/game/native_render/resources_fixture.h"

namespace uiot_test {

namespace {
constexpr uint64_t kScope = 0x51;
int allow(uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
}  // namespace

bool passed() {
  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    if (line.rfind("FAIL", 0) == 0) return false;
    if (line.rfind("PASS uiot", 0) == 0) ++passes;
  }
  return passes == 1;
}

int capture_texture(const PsxCpuContext& context, uint32_t rect, uint32_t texels) {
  PsxCpuContext c = context;
  c.gpr[4] = rect;
  c.gpr[5] = texels;
  const VramCaptureSource source{allow, resources_test::registered(resources_test::owner_desc(0x71, 3, kScope))};
  if (int code = od_render_vram_image_begin(2, kScope)) return code;
  if (int code = od_render_vram_resources_upload(&c, OD_RENDER_VRAM_IMAGE, kScope, &source)) return code;
  return od_render_vram_resources_commit(kScope);
}

}  // namespace uiot_test
