// Large zero-filled allocations that cost nothing until used: mapped from
// the kernel's zero pages, so a table that stays mostly untouched is never
// cleared or faulted in as a whole (the allocator's mmap threshold is set
// high, so calloc would clear it byte by byte). Any thread.
#pragma once

#include <stddef.h>

#include "runtime/core/export.h"

// bytes zero bytes, or null; free with psx_zeroed_free and the same size.
PSX_API void* psx_zeroed_alloc(size_t bytes);
PSX_API void psx_zeroed_free(void* p, size_t bytes);
