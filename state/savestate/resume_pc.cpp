// The resume PC of a capture (see resume_pc.h).
#include "state/savestate/resume_pc.h"

#include <initializer_list>

#include "runtime/core/links/glue_links.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/netplay/netplay.h"

namespace {

constexpr uint32_t kRamStart = 0x80000000u, kRamVector = 0x80000080u, kRomVector = 0xBFC00180u;
constexpr uint32_t kRomStart = 0x1FC00000u, kRomEnd = 0x1FC80000u, kPageBytes = 4096;

// Code runs from RAM and the BIOS ROM, reached through KUSEG's first 512
// MiB, KSEG0 or KSEG1; the scratchpad, I/O and KSEG2 hold none. The RAM
// mirrors hold the same bytes, but the dispatch runs none of them.
bool in_code_memory(uint32_t pc) {
  const uint32_t segment = pc >> 29, physical = pc & 0x1FFFFFFFu;
  if (segment != 0 && segment != 4 && segment != 5) return false;
  return physical < memory_get_ram_size() || (physical >= kRomStart && physical < kRomEnd);
}

}  // namespace

bool state_pc_resumable(uint32_t pc) {
  return pc != 0 && (pc & 3) == 0 && psx_is_dispatchable(pc) && in_code_memory(pc) && pc != kRamStart &&
         pc != kRamVector && pc != kRomVector;
}

bool state_pc_holds_code(uint32_t pc, const uint32_t* dirty_words, uint32_t dirty_count) {
  const uint32_t physical = pc & 0x1FFFFFFFu, page = physical / kPageBytes;
  if (physical >= kRomStart || physical < g_overlay_region_floor || glue::in_text(pc) || glue::overlay_code_at(pc))
    return true;
  if (page / 32 < dirty_count && (dirty_words[page / 32] >> (page % 32) & 1)) return true;
  // Code the CPU copied in leaves no mark, and a set-up overlay loader hands
  // it to the interpreter: only where the dispatch would stop is there none.
  return !overlay_loader_halts_unmatched(pc);
}

StateResumeCandidates state_pick_resume_pc(const PsxCpuContext* ctx, uint32_t hint, bool exclude_ram_start) {
  StateResumeCandidates c;
  c.hint = hint;
  c.cpu = ctx ? ctx->pending_pc : 0;
  c.compiled = psx_compiled_irq_resume_pc();
  c.last = psx_last_irq_check_pc();
  c.sticky = psx_netplay_rb_sticky_bb_pc();
  c.ra = ctx ? ctx->gpr[31] : 0;
  c.chosen = 0;
  const uint32_t site_pc = psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0;
  for (uint32_t pc : {site_pc, c.hint, c.cpu, c.compiled, c.last, c.sticky, c.ra}) {
    if ((pc & 0x7FFFFFFFu) != 0 && (pc & 3) == 0 && pc != kRomVector && pc != kRamVector &&
        !(exclude_ram_start && pc == kRamStart) && psx_is_dispatchable(pc)) {
      c.chosen = pc;
      break;
    }
  }
  return c;
}
