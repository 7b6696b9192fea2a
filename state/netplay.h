// Netplay entry points. This system has no netplay transport, so no session
// is ever active.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// 1 while a netplay session runs; always 0 here.
PSX_API int psx_netplay_active(void);
// 1 while netplay re-simulates frames (their sound is then discarded); always
// 0 here.
PSX_API int psx_netplay_is_resimulating(void);
// The rollback layer's sticky guest block PC; 0 without a session.
PSX_API uint32_t psx_netplay_rb_sticky_bb_pc(void);
// Before each boot: forgets every session state; nothing is kept here.
PSX_API void psx_netplay_cold_reset(void);
