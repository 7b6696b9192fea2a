// The controller and memory-card serial port (SIO0) as the memory bus, the
// device clock and the savestate writer reach it.
//
// The guest writes one byte at a time into the data register; the port
// clocks it to the device named by the current selection in 1,088 guest
// cycles, places the reply in the receive register and, when the device
// acknowledges, pulls ACK 170 cycles later, which raises interrupt 7 when the
// control register enables it. The pads are pad.h, the memory-card files
// memcard.h. Guest thread only; nothing is locked.
//
// Valid C and C++: compiled shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Non-zero while a byte is in progress, queued, or its ACK is pending.
PSX_DATA uint32_t g_sio_timing_active;
// Non-zero while the access countdown is armed: every access to the port's
// registers and every read of I_STAT steps it, and its last step raises the
// port's interrupt.
PSX_DATA uint32_t g_sio_counting_accesses;

// Registers 0x1F801040-0x1F80104F by full guest physical address: data
// (+0, 8 bits), status (+4), mode (+8), control (+0xA), baud (+0xE); any
// other address reads 0 and ignores writes. Values are 16 bits wide.
PSX_API void sio_init(void);
PSX_API uint32_t sio_read(uint32_t address);
PSX_API void sio_write(uint32_t address, uint32_t value);

// Time: the device clock advances the byte engine; sio_tick also steps the
// access countdown (the bus passes 0 before every I_STAT read).
PSX_API void sio_advance(uint32_t cycles);
PSX_API void sio_tick(uint32_t cycles);
PSX_API void sio_tick_quantum(void);
// Cycles to the next engine event (byte completion or ACK) or countdown
// step; 0xFFFFFFFF when mask lacks bit 7 or nothing is pending.
PSX_API uint32_t sio_cycles_to_irq(uint32_t mask);

// Register values without side effects.
PSX_API uint32_t sio_peek_stat(void);
PSX_API uint32_t sio_peek_ctrl(void);
PSX_API uint32_t sio_peek_rx_data(void);

// Memory-card protocol queries.
// 1 while the live card state or either card's context is not idle.
PSX_API int sio_card_protocol_active(void);
// 1 while presentation should wait for a card exchange (netplay only): at
// most 5,644,800 cycles per run of exchanges without a new byte.
PSX_API int sio_hold_present_for_card(void);
// The guest wrote I_MASK (the bus calls it after every write).
PSX_API void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// ---- Savestate section 13 (557 bytes; a 541-byte older form is read too).
#define SIO_SNAPSHOT_BYTES 557u
#define SIO_SNAPSHOT_BYTES_NO_MOTORS 541u
PSX_API uint32_t sio_snapshot_bytes(void);
PSX_API void sio_snapshot_write(uint8_t* out);
// 1 when loaded; 0, changing nothing, for another length or a section whose
// card, buffer or reply positions lie outside their ranges.
PSX_API int sio_snapshot_read(const uint8_t* in, uint32_t length);
// Ends of the sub-parts that the netplay digests hash apart: registers,
// pads, memory cards and selection, byte engine, end.
PSX_API void sio_snapshot_section_ends(int32_t out[5]);

// ---- Diagnostics (no side effects).

// The last routed byte.
typedef struct SioLastByte {
  uint32_t seq;
  uint8_t byte, reply;
  uint8_t card_state_before, card_state_after;
  uint8_t selection_before, selection_after;
  uint16_t control;
  uint32_t function;        // current guest function
  uint8_t card_abort;       // 1 when this byte counted a card abort
  uint8_t countdown;        // access countdown, 255 for 256 or more
  uint8_t in_exception;
  uint8_t guest_byte_7514;  // guest RAM byte at 0x7514
  uint32_t cpu_status;      // guest SR
  uint8_t card0_state, card1_state;
} SioLastByte;

// The last interrupt 7 the port raised.
typedef struct SioIrqRecord {
  uint32_t count;
  uint32_t transfer_seq;
  uint32_t istat_before, istat_after;
  uint32_t card_state;
  uint32_t selection;
  uint32_t control;
  uint32_t function;
  uint32_t guest_byte_7514;
  uint8_t device_kind, port, marker;
} SioIrqRecord;

// One block of the ACK arm audit.
typedef struct SioArmAudit {
  uint32_t total;
  uint32_t ack_scheduled;
  uint32_t not_acknowledged;
  uint32_t acknowledged_disabled;  // device ACKed with control bit 12 clear
  uint32_t old_status_ctrl;        // old status << 16 | old control
  uint16_t new_status;
  uint32_t countdown;
} SioArmAudit;

// A memory-card exchange from its probe to its end.
typedef struct SioCardTxn {
  int32_t number;
  int32_t seq_start, seq_end;
  int32_t func_start, func_end;
  uint8_t card;
  uint8_t command;         // first command byte seen
  int16_t sector;          // -1 until the address is complete
  int16_t acked_probes;
  uint8_t end_state;
  uint8_t end_reason;      // SIO_CARD_END_*
  uint16_t bytes;          // bytes seen; the first 256 are kept
  uint8_t tx[256];
  uint8_t rx[256];
} SioCardTxn;

#define SIO_CARD_END_COMPLETED 1
#define SIO_CARD_END_NEW_PROBE 2
#define SIO_CARD_END_RESET 3
#define SIO_CARD_END_OTHER_PORT 4
#define SIO_CARD_END_REJECTED 5
#define SIO_CARD_END_ABANDONED 6

// One record of the card hand-off audit (32 bytes).
typedef struct SioCardHandoff {
  uint16_t kind_byte;   // kind low byte, byte value high byte
  uint16_t irq_mask;    // I_MASK bits 0-10
  uint32_t store_pc;
  uint32_t function;
  uint32_t control;
  uint32_t status;
  uint32_t card_state;
  uint64_t cycle;
} SioCardHandoff;
PSX_STATIC_ASSERT(sizeof(SioCardHandoff) == 32, "hand-off record is 32 bytes");

#define SIO_HANDOFF_ARMED_BY_READ 1
#define SIO_HANDOFF_IRQ_UNMASKED 2
#define SIO_HANDOFF_IRQ_MASKED 3
#define SIO_HANDOFF_COMMAND_BYTE 4
#define SIO_HANDOFF_CARD_IRQ 5

PSX_API uint32_t sio_get_seq(void);
PSX_API uint32_t sio_get_trace(const SioLastByte** out_ptr, uint32_t* out_head);
PSX_API uint32_t sio_get_irq_ring(const SioIrqRecord** out_ptr, uint32_t* out_head);
PSX_API uint32_t sio_get_mc_probe_count(void);
PSX_API uint32_t sio_get_mc_ack_count(void);
PSX_API uint32_t sio_get_mc_cmd_count(void);
PSX_API uint32_t sio_get_mc_read_count(void);
PSX_API uint32_t sio_get_mc_read_done(void);
PSX_API uint32_t sio_get_mc_max_state(void);
PSX_API int32_t sio_get_mc_abort_count(void);
PSX_API uint32_t sio_get_mc_abort_state(void);
PSX_API uint32_t sio_get_mc_abort_ctrl(void);
PSX_API uint32_t sio_get_mc_last_caller(void);
PSX_API uint32_t sio_get_tx_writes(void);
PSX_API uint32_t sio_get_tx_gated(void);
PSX_API uint32_t sio_get_last_ctrl_on_tx(void);
PSX_API void sio_get_freeze_diag(int32_t* out_armed, int32_t* out_countdown, uint32_t* out_status,
                                 uint32_t* out_control, int32_t* out_card_active);
PSX_API void sio_get_pace_state(int64_t out[16]);
PSX_API void sio_get_burst_stats(uint8_t out[80]);
PSX_API uint64_t sio_get_advance_called(void);
PSX_API uint64_t sio_get_advance_with_work(void);
// Card block, then pad, then none.
PSX_API void sio_get_card_arm_audit(SioArmAudit out[3]);
PSX_API uint32_t sio_get_card_arm_countdown_after(void);
// Counts one event into the block of the selection (2 card, 1 pad, other none).
PSX_API const SioArmAudit* sio_card_arm_audit_record(uint32_t selection, uint32_t control, uint32_t status,
                                                     uint32_t new_status, uint32_t armed, uint32_t countdown);
PSX_API int sio_card_handoff_armed(void);
PSX_API uint32_t sio_card_handoff_cap(void);
PSX_API const SioCardHandoff* sio_get_card_handoff(uint32_t* out_head, uint32_t* out_count);
// The last committed exchange (head 0); returns the number of exchanges.
PSX_API uint32_t sio_get_card_txns(const SioCardTxn** out_record, uint32_t* out_head, int32_t* out_live);
PSX_API const SioCardTxn* sio_get_card_txn_live(void);
