// The three root counters (registers at 0x1F801100 + 16 * i: value +0, mode
// +4, target +8). Each is a 16-bit counter with a target, a clock source and
// interrupts on reaching the target or wrapping past 0xFFFF (lines 4, 5, 6).
// They are advanced in bulk by the device service, never per instruction,
// and tell the service how many cycles remain until their next interrupt.
//
// Guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Mode register bits.
#define PSX_TIMER_RESET_ON_TARGET (1u << 3)
#define PSX_TIMER_IRQ_ON_TARGET (1u << 4)
#define PSX_TIMER_IRQ_ON_WRAP (1u << 5)
#define PSX_TIMER_REPEAT (1u << 6)        // 0 = one-shot
#define PSX_TIMER_TOGGLE (1u << 7)        // 0 = pulse
#define PSX_TIMER_NO_IRQ_REQUEST (1u << 10)
#define PSX_TIMER_REACHED_TARGET (1u << 11)
#define PSX_TIMER_REACHED_WRAP (1u << 12)

// Interrupts fired per counter.
PSX_DATA uint64_t g_timer_irq_fired[3];

// All counters, modes, targets, toggles and accumulators 0.
PSX_API void timers_init(void);
// +0 value; +4 mode, after which bits 11 and 12 read clear; +8 target;
// anything else 0.
PSX_API uint32_t timers_read(uint32_t address);
// +0 value; +4 mode (restarts the counter from 0 and re-arms a one-shot);
// +8 target; anything else ignored.
PSX_API void timers_write(uint32_t address, uint32_t value);
// Advances all three counters by that many CPU cycles.
PSX_API void timers_advance(uint32_t cycles);
// Cycles until the next interrupt of a counter whose line (4, 5, 6) is set
// in mask; 0xFFFFFFFF when none.
PSX_API uint32_t timers_cycles_to_irq(uint32_t mask);
// Advances by counter ticks instead of cycles (kept for the interface).
PSX_API void timers_tick(uint32_t n);

// Savestate access (section 5), three entries each.
PSX_API void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                                 uint32_t accumulators[3]);
PSX_API void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                                 const uint32_t toggles[3], const uint32_t accumulators[3]);
// 1 when the counters can hold these: no mode bit above bit 12 (a write
// keeps bits 0-9 and sets 10; firing and counting move 10-12), a toggle
// phase of 0 or 1, and an accumulator below its clock source's cycles per
// tick (0 on the system clock, which never fills it). Values and targets
// can be any 16 bits.
PSX_API int timers_snapshot_valid(const uint32_t modes[3], const uint32_t toggles[3], const uint32_t accumulators[3]);
// For i <= 2 (else nothing); each out may be null.
PSX_API void timers_get_debug(uint32_t i, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* fired);
