// The game option store: one process-wide record of the options that
// game_options.toml declared, the values a previous run left in the values
// file, and the code that writes the current values back at exit.
//
// Plain exported functions, because compiled guest code built outside the
// program calls psx_game_option_store by name at an option's initial store.
// Arming happens on the main thread before the guest runs; queries come from
// guest code; saving runs in an exit handler. There is no lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// Reads one byte of guest memory at a guest address (in the low 8 bits).
typedef uint32_t (*GameOptionsByteReader)(uint32_t addr);

// Arms the store with `count` options (at most 32 are kept) given as parallel
// arrays, and loads the values file at `values_path`. A null name stands for
// "f"; null `mins`/`maxs` accept any 32-bit value. A null path, null address or
// size arrays, or a count of 0 or less leave the store disarmed.
PSX_API void game_options_configure(const char* values_path, const uint32_t* addrs, const int32_t* sizes,
                                    const char* const* names, const int32_t* mins, const int32_t* maxs,
                                    int32_t count);

// The remembered value of the option at `addr` (compared in its low 29 bits),
// or `value` when nothing is remembered for it.
PSX_API int32_t psx_game_option_store(uint32_t addr, int32_t value);

// Writes the values file from guest memory. Nothing is written while no option
// is armed, while guest memory cannot be read, or when every value is 0 and no
// values file was loaded.
PSX_API void game_options_save_now(void);

// The store's state as one JSON object, cut to fit `buffer` (always
// terminated when size > 0). Returns the length of the text before its
// closing "]}" plus 2, which exceeds the buffer when the text was cut.
PSX_API int game_options_debug_json(char* buffer, size_t size);

// Where the store reads guest memory (the memory bus by default).
PSX_API void game_options_set_byte_reader(GameOptionsByteReader reader);
