// Mod runtime hooks in generated code: the flags the hot callers test. The
// guarded writes' entry hook is guarded_writes.cpp; the translation hooks are
// in xlate/, texture packets in texture_banks.cpp.
#include "mods/runtime/mod_runtime.h"

PSX_DEFINE int32_t g_mod_dispatch_hooks = 0;
PSX_DEFINE int32_t g_mod_native_blocks_hooked = 0;
PSX_DEFINE int32_t g_mod_native_functions_hooked = 0;

