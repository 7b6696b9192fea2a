/* The interface between the runtime and a native mod module: a Linux shared
 * object that exports psx_native_mod_v1, a function without parameters that
 * returns the module's descriptor. The runtime gives every loaded module a
 * host table of services. Plain C, so module authors build against this one
 * header; the layouts are fixed (little-endian, natural alignment, 8-byte
 * pointers) and checked below.
 *
 * Every callback receives the descriptor's `user` value first. Hooks run on
 * the thread that runs the guest, only while the game's own code runs.
 */
#ifndef CORVANE_PSX_NATIVE_MOD_H
#define CORVANE_PSX_NATIVE_MOD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_NATIVE_MOD_ABI_VERSION 1u
#define PSX_NATIVE_MOD_V1_MIN_SIZE 56u      /* without on_block */
#define PSX_NATIVE_MOD_V1_BLOCK_SIZE 64u    /* with on_block: needed for partial hooks */
#define PSX_NATIVE_HOST_V1_SIZE 136u

/* A copy of the guest registers that a hook reads and writes; r[0] is forced
 * to 0 when the record is written back, pc is where the guest continues. */
typedef struct PsxNativeRegs {
  uint32_t r[32];
  uint32_t hi;
  uint32_t lo;
  uint32_t pc;
} PsxNativeRegs;

/* Handed to on_function. call_next runs the hooked function's own code (and
 * the later hooks of the same address) with the given registers. */
typedef struct PsxNativeCall {
  uint32_t size; /* 32 */
  uint32_t pc;   /* the hooked address as dispatched */
  uint32_t ra;   /* r31 at the dispatch */
  uint32_t reserved;
  void* host;    /* passed back to call_next, call_address and call_symbol */
  int (*call_next)(void* host, PsxNativeRegs* regs);
} PsxNativeCall;

/* Handed to on_block for a partial hook over [start, resume). */
typedef struct PsxNativeBlock {
  uint32_t size; /* 32 */
  uint32_t start;
  uint32_t resume;
  uint32_t length;
  uint32_t ra;
  uint32_t reserved;
  void* host;
} PsxNativeBlock;

/* Filled by a guest call; the module sets size (at least 12). */
typedef struct PsxNativeCallResult {
  uint32_t size;
  uint32_t v0;
  uint32_t v1;
} PsxNativeCallResult;

typedef struct PsxNativeHostV1 PsxNativeHostV1;

/* The module's descriptor; it must stay valid while the module is loaded. */
typedef struct PsxNativeModV1 {
  uint32_t size;        /* at least 56; at least 64 for partial hooks */
  uint32_t abi_version; /* PSX_NATIVE_MOD_ABI_VERSION */
  void* user;
  int (*startup)(void* user, const PsxNativeHostV1* host); /* 0 rejects the session */
  void (*shutdown)(void* user);
  void (*on_function)(void* user, PsxNativeRegs* regs, PsxNativeCall* call);
  void (*on_vblank)(void* user);
  void (*on_savestate_loaded)(void* user);
  void (*on_block)(void* user, PsxNativeRegs* regs, PsxNativeBlock* block); /* read when size >= 64 */
} PsxNativeModV1;

/* The runtime's services for one module, valid until it is unloaded. */
struct PsxNativeHostV1 {
  uint32_t size;        /* PSX_NATIVE_HOST_V1_SIZE */
  uint32_t abi_version; /* PSX_NATIVE_MOD_ABI_VERSION */
  void* context;        /* first argument of option, log and resolve_symbol */
  const char* package_id;
  const char* feature_id;
  uint8_t (*read_byte)(uint32_t address);
  uint16_t (*read_half)(uint32_t address);
  uint32_t (*read_word)(uint32_t address);
  void (*write_byte)(uint32_t address, uint8_t value);
  void (*write_half)(uint32_t address, uint16_t value);
  void (*write_word)(uint32_t address, uint32_t value);
  /* 1 with the value copied when it fits in capacity with its NUL, else 0. */
  int (*option)(void* context, const char* id, char* out, uint32_t capacity);
  void (*log)(void* context, const char* text);
  void (*advance_cycles)(uint32_t cycles);
  int (*game_started)(void);
  int (*call_address)(void* host, PsxNativeRegs* regs, uint32_t address, const uint32_t* args, uint32_t count,
                      PsxNativeCallResult* result);
  int (*resolve_symbol)(void* context, const char* symbol, uint32_t* address);
  int (*call_symbol)(void* host, PsxNativeRegs* regs, const char* symbol, const uint32_t* args, uint32_t count,
                     PsxNativeCallResult* result);
};

/* The module's entry. */
typedef const PsxNativeModV1* (*PsxNativeModEntryV1)(void);

#ifdef __cplusplus
#define PSX_NATIVE_MOD_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PSX_NATIVE_MOD_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeRegs) == 140 && offsetof(PsxNativeRegs, hi) == 128 &&
                          offsetof(PsxNativeRegs, pc) == 136,
                      "register record layout");
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeCall) == 32 && offsetof(PsxNativeCall, host) == 16 &&
                          offsetof(PsxNativeCall, call_next) == 24,
                      "call record layout");
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeBlock) == 32 && offsetof(PsxNativeBlock, ra) == 16 &&
                          offsetof(PsxNativeBlock, host) == 24,
                      "block record layout");
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeCallResult) == 12 && offsetof(PsxNativeCallResult, v1) == 8,
                      "call result layout");
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeModV1) == 64 && offsetof(PsxNativeModV1, startup) == 16 &&
                          offsetof(PsxNativeModV1, on_savestate_loaded) == 48 &&
                          offsetof(PsxNativeModV1, on_block) == PSX_NATIVE_MOD_V1_MIN_SIZE,
                      "descriptor layout");
PSX_NATIVE_MOD_ASSERT(sizeof(PsxNativeHostV1) == PSX_NATIVE_HOST_V1_SIZE &&
                          offsetof(PsxNativeHostV1, read_byte) == 32 && offsetof(PsxNativeHostV1, option) == 80 &&
                          offsetof(PsxNativeHostV1, game_started) == 104 &&
                          offsetof(PsxNativeHostV1, call_symbol) == 128,
                      "host table layout");
#undef PSX_NATIVE_MOD_ASSERT

#ifdef __cplusplus
}
#endif

#endif
