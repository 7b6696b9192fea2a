// The HD texture runtime without a pack (see hd_texture.h): operations are
// only counted.
#include "mods/runtime/hd_texture.h"

namespace {
struct HdTextureState {
  uint64_t operations;
};
HdTextureState s_hd;
}  // namespace

void hd_texture_runtime_on_upload(uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*, uint64_t) {
  ++s_hd.operations;
}
void hd_texture_runtime_on_copy(uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*, uint64_t) {
  ++s_hd.operations;
}
void hd_texture_runtime_on_fill(uint32_t, uint32_t, uint32_t, uint32_t, const uint16_t*, uint64_t) {
  ++s_hd.operations;
}
uint64_t hd_texture_runtime_operations(void) { return s_hd.operations; }

uint32_t hd_texture_runtime_state_bytes(void) { return 0; }
void hd_texture_runtime_state_write(uint8_t*) {}
int hd_texture_runtime_state_read(const uint8_t*, uint32_t size) { return size == 0; }
void hd_texture_runtime_state_reset(void) {}

int hd_texture_runtime_active(void) { return 0; }
int hd_texture_runtime_resolve(int, int, int, int, int, const int32_t*, int, int, int, int, HdTextureMatch* out) {
  if (out) *out = HdTextureMatch{};
  return 0;
}
const HdTexturePack* hd_texture_runtime_pack(void) { return nullptr; }
int mod_texture_bank_batchable(int, int, int) { return 0; }
