// The game's plugins of the mod runtime and its other start-up callbacks: the
// function-entry plugins (field pacing and the card flow), the battling draw
// distance's activation plugin, the CD-ROM's data-read policy for map files
// and the fast card service run at every VBlank. Each source file registers
// its own callbacks in a static initialiser, before main, in this order:
// field pacing, battling draw distance, map read range, fast card service,
// card flow, the indexed-file handler.
//
// Every callback runs on the guest thread and knows only the fixed addresses
// of game_addresses.h; outside the situations it recognises exactly it
// changes nothing (a plugin answers 0, the policy the one-sector default).
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/devices/cdrom/cdrom.h"

// At the VSync routine: the field overlay's wait for the next VBlank becomes
// a query (a0 = -1) when the guest's VBlank counter is already past s1.
// Always 0.
PSX_API int orvandale_field_pacing_entry(PsxCpuContext* ctx, uint32_t entry);
// Gives the battling scene its extended draw-distance buffer from the mod
// GPU-DMA memory (no buffer when the allocation fails).
PSX_API void orvandale_battling_draw_distance_activate(void);
// The whole sector span of the map file holding lba, at 32 times the normal
// rate; {lba, lba + 1, 0} for any other lba and before the game starts.
PSX_API CdromReadRange orvandale_map_read_range(int32_t lba);
// Turns the card port over when the BIOS's card routine waits on the idle
// port and the other one is flagged; at most one BIOS row acts per call.
// Always 0 (the scheduler ignores the result).
PSX_API int orvandale_fast_card_service_vblank(void);
// At the card BU initialisation routine: 1 (skip its body) for the call the
// card menu makes at 0x801D9B30, else 0.
PSX_API int orvandale_card_flow_bu_init_entry(PsxCpuContext* ctx, uint32_t entry);
// At the VSync routine: the card menu's waits become queries, one of them
// paced by the guest's VBlank counter. Always 0.
PSX_API int orvandale_card_flow_vsync_entry(PsxCpuContext* ctx, uint32_t entry);
// At the card store routine: the save loop stores up to 1,024 bytes per call
// instead of 256. Always 0.
PSX_API int orvandale_card_flow_store_entry(PsxCpuContext* ctx, uint32_t entry);

#ifdef __cplusplus
namespace orvandale {
// True when the environment variable is set and its value begins with the
// digit zero: the switches of the start-up registrations.
bool switched_off(const char* variable);
}  // namespace orvandale
#endif
