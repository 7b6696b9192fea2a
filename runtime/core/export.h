// Linkage of the runtime's exported functions and data. Compiled code loaded
// at run time (overlay shards, native mods) resolves runtime functions and
// globals by their plain C names, so each one has C linkage and default
// visibility. Headers that generated code includes are valid C as well as C++.
#pragma once

#ifdef __cplusplus
#define PSX_EXTERN_C extern "C"
#else
#define PSX_EXTERN_C
#endif

#define PSX_API PSX_EXTERN_C __attribute__((visibility("default")))

// Exported data. A header declares the global with `PSX_DATA uint32_t g_x;`;
// the one source file that defines it includes that header and writes
// `PSX_DEFINE uint32_t g_x = 0;` (the name keeps the header's C linkage).
#ifdef __cplusplus
#define PSX_DATA extern "C" __attribute__((visibility("default")))
#else
#define PSX_DATA extern __attribute__((visibility("default")))
#endif
#define PSX_DEFINE __attribute__((visibility("default")))

// Compile-time checks usable from C and C++.
#ifdef __cplusplus
#define PSX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PSX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

// Branch hints for hot paths; compilers without them get plain conditions.
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PSX_LIKELY(x) (x)
#define PSX_UNLIKELY(x) (x)
#endif
