// VSync-query HLE with no routine configured: every query runs as guest code.
#include "runtime/core/vsync_query_hle.h"

int psx_vsync_query_hle_try(PsxCpuContext*, uint32_t) { return 0; }
