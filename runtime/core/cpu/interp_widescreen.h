// The interpreter's widescreen substitutions: at guest PCs the widescreen
// layer lists as sites, the instruction takes its result from the layer, as
// generated code does at the same sites, and the screen-cull function cache
// tells which functions cull by screen edges for the automatic detection.
//
// interp_execute asks interp_ws_step only while g_ws_site_tables_active is
// set (one predictable test per instruction otherwise). Guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Runs the instruction at pc with its widescreen substitution: -1 when pc is
// no site of this instruction (the interpreter runs it as usual), else the
// interpreter's result for it (0 straight on with *next, 1 redirected). The
// instruction tick and the fetch have been made.
int interp_ws_step(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t* next);

// The screen-cull function cache: bit 0 when the code around pc culls by
// screen edges, bit 1 when pc holds the BLTZ (or BGEZ) edge test of that code.
PSX_API uint32_t interp_ws_screen_cull_at(uint32_t pc);
// Records found valid and records filled, since start-up.
PSX_API void interp_ws_screen_cull_stats(uint64_t* hits, uint64_t* fills);
