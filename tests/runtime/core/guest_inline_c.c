/* A C translation unit that includes every header generated code includes,
   compiled as C11 with the project's warnings: the helpers' C copies are
   exercised by the cycle-helper tests next to the C++ ones. */
#include "debug/debug_server.h"
#include "game/authority/render_authority.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/gte.h"

uint32_t c_load_word_fast(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  return psx_cyc_load_word_fast(ctx, address, rt, mask);
}
uint32_t c_load_lwl(PsxCpuContext* ctx, uint32_t address, uint32_t old) {
  return psx_cyc_load_lwl(ctx, address, old, 8, 1u << 4);
}
uint32_t c_load_lwr(PsxCpuContext* ctx, uint32_t address, uint32_t old) {
  return psx_cyc_load_lwr(ctx, address, old, 8, 1u << 4);
}
void c_tick(PsxCpuContext* ctx, uint32_t mask) { psx_cyc_tick(ctx, mask); }
