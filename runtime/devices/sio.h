// Serial port (pads and memory cards) as the memory bus and the interrupt
// controller reach it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Registers 0x1F801040-0x1F80105F; 8-bit accesses pass the word-aligned address.
PSX_API uint32_t sio_read(uint32_t address);
PSX_API void sio_write(uint32_t address, uint32_t value);
// Brings a pending transfer and its interrupt up to date (the bus passes 0
// before every I_STAT read).
PSX_API void sio_tick(uint32_t cycles);
// The guest enabled or disabled the serial interrupt (I_MASK bit 7).
PSX_API void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// 1 while presentation must wait for a memory-card transfer under netplay.
PSX_API int sio_hold_present_for_card(void);

// Time: the device clock advances the serial port by that many cycles.
PSX_API void sio_advance(uint32_t cycles);
// Cycles to the serial port's next interrupt event; 0xFFFFFFFF when mask
// lacks bit 7 or nothing is pending.
PSX_API uint32_t sio_cycles_to_irq(uint32_t mask);
// 1 while a memory-card exchange is in progress.
PSX_API int sio_card_protocol_active(void);
// A number that changes with every serial-port transfer step.
PSX_API uint32_t sio_get_seq(void);
