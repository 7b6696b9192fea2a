// The fallback chain without an interpreter: a PC the BIOS table does not run
// goes to the compiled main executable (which refuses code changed in RAM)
// and then to the translated overlay images; code that neither holds cannot
// run, and the dispatcher reports it as unknown.
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/overlay_static.h"

int dirty_ram_dispatch(PsxCpuContext* ctx, uint32_t pc, uint32_t) {
  if (psx_dispatch_game_compiled(ctx, pc)) return 1;
  return psx_overlay_dispatch(ctx, pc);
}
