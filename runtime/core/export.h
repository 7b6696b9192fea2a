// Linkage of the runtime's exported functions. Compiled code loaded at run
// time (overlay shards, native mods) resolves runtime functions by their plain
// C names, so each one has C linkage and default visibility.
#pragma once

#ifdef __cplusplus
#define PSX_EXTERN_C extern "C"
#else
#define PSX_EXTERN_C
#endif

#define PSX_API PSX_EXTERN_C __attribute__((visibility("default")))
