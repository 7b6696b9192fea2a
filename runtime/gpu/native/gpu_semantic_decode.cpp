// Packet decoding into semantic draws. No decoder is linked into this
// build: every packet answers 0 (nothing decoded) and the output record is
// left as it was, so with a native-work draw hook installed the publisher
// stops the run at the first draw, as it does for any undecodable packet.
#include "runtime/gpu/native/gpu_semantic.h"

int gpu_native_semantic_from_gp0(const uint32_t*, int, const GpuNativeEnvironment*, GpuSemanticDraw*) { return 0; }
int gpu_native_line_semantic_from_gp0(const uint32_t*, uint64_t, const GpuNativeEnvironment*, GpuSemanticDraw*) {
  return 0;
}
uint8_t gpu_native_semantic_classify(uint8_t, const GpuSemanticDraw*, const GpuGp0Source*) { return 0; }
void gpu_native_field_wave_tag(GpuSemanticDraw*) {}
