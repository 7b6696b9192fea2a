// Mod runtime hooks in generated code. No mod supplies texture banks or
// precise positions for a packet. The guarded writes' entry hook is
// guarded_writes.cpp; the translation hooks are in xlate/.
#include "mods/runtime/mod_runtime.h"

PSX_DEFINE int32_t g_mod_dispatch_hooks = 0;
PSX_DEFINE int32_t g_mod_native_blocks_hooked = 0;
PSX_DEFINE int32_t g_mod_native_functions_hooked = 0;

uint32_t mod_texture_packet_bank(uint32_t, const uint32_t*, uint32_t) { return 0; }
int mod_texture_packet_precision(uint32_t, float*, int32_t*, int32_t*) { return 0; }
