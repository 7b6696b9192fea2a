// Recording doubles (see translated_doubles.h).
#include "translated_doubles.h"

extern "C" {
// With --wrap, the linker binds each __real_ name to the runtime's own function. The two doubles
// without such a declaration answer the call themselves.
int __real_psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t target);
int __real_dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t ret);
bool __real_psx_native_bad_entry(PsxCpuContext* ctx, uint32_t entry, uint32_t label);
void __real_psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys);

int __wrap_psx_check_interrupts_at(PsxCpuContext* ctx, uint32_t target) {
  auto& c = doubles::calls();
  // The count is raised before the comparison, so checks number from 1 and the default of 0 asks
  // for no delivery. Returning 1 with pending_pc set reports an interrupt taken.
  if (++c.checks == c.deliver_at_check) {
    ctx->pending_pc = c.deliver_pc;
    return 1;
  }
  return __real_psx_check_interrupts_at(ctx, target);
}

void __wrap_psx_unaligned_access(PsxCpuContext*, uint32_t address, uint32_t pc) {
  auto& c = doubles::calls();
  ++c.unaligned;
  c.unaligned_address = address;
  c.unaligned_pc = pc;
}

void __wrap_psx_arith_overflow(PsxCpuContext* ctx) {
  auto& c = doubles::calls();
  ++c.overflows;
  // The call carries no address, so the one recorded comes from the context's pending_pc.
  c.overflow_pc = ctx->pending_pc;
}

bool __wrap_psx_native_bad_entry(PsxCpuContext* ctx, uint32_t entry, uint32_t label) {
  auto& c = doubles::calls();
  ++c.bad_entries;
  c.bad_entry = entry;
  c.bad_label = label;
  return __real_psx_native_bad_entry(ctx, entry, label);
}

void __wrap_psx_unknown_dispatch(PsxCpuContext* ctx, uint32_t address, uint32_t phys) {
  auto& c = doubles::calls();
  ++c.unknowns;
  c.unknown_address = address;
  c.unknown_phys = phys;
  if (c.unknown_forward) __real_psx_unknown_dispatch(ctx, address, phys);
}

int __wrap_dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t ret) {
  auto& c = doubles::calls();
  // The post-increment lets only the first call store its pc; later ones just count.
  if (c.fallbacks++ == 0) c.first_fallback_pc = pc;
  return __real_dirty_ram_dispatch(ctx, pc, ret);
}
}

namespace doubles {

Calls& calls() {
  static Calls c;
  return c;
}

// Assigning a fresh record also restores the non-zero defaults, such as unknown_forward being
// true.
void reset() { calls() = Calls{}; }

void record_store32(uint32_t address, uint32_t) {
  ++calls().stores32;
  calls().store_address = address;
}

}  // namespace doubles
