// Netplay entry points. This system has no netplay transport, so no session
// is ever active.
#pragma once

#include "runtime/core/export.h"

// 1 while a netplay session runs; always 0 here.
PSX_API int psx_netplay_active(void);
