// Everything a generated guest function uses: the CPU record, the inline
// cycle, load and store helpers (each including file gets its own copies),
// and the runtime functions generated code calls. Generated files include
// this header and nothing else of the runtime.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "debug/debug_server.h"
#include "game/authority/render_authority.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/generated_state.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/stalls.h"
#include "runtime/core/kernel/syscalls.h"
#include "runtime/devices/gte/gte.h"

// Generated functions and tables are exported by name.
#define PSX_GEN_FN PSX_API
