// State of the serial port shared by its files: the port (registers, byte
// engine, selection), the pad protocol and pad records, and the memory-card
// protocol with its per-card contexts. Not part of the exported surface.
//
// Each record is reset by sio_init (except what the comments keep). The
// savestate section (sio_state.cpp) serialises most of it field by field.
#pragma once

#include <stdint.h>

#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"

namespace psx_sio {

// Status bits the port drives.
constexpr uint16_t kStatTxReady = 0x0001;
constexpr uint16_t kStatRxReady = 0x0002;
constexpr uint16_t kStatTxDone = 0x0004;
constexpr uint16_t kStatAck = 0x0080;
constexpr uint16_t kStatIrq = 0x0200;
constexpr uint16_t kStatReset = 0x0005;
// Control bits the port obeys.
constexpr uint16_t kCtrlTxEnable = 0x0001;
constexpr uint16_t kCtrlSelect = 0x0002;
constexpr uint16_t kCtrlAcknowledge = 0x0010;
constexpr uint16_t kCtrlReset = 0x0040;
constexpr uint16_t kCtrlAckIrq = 0x1000;
constexpr uint16_t kCtrlPort = 0x2000;

constexpr uint32_t kByteCycles = 1088;
constexpr uint32_t kAckDelay = 170;
constexpr uint32_t kSyncAckDelay = 1258;

enum Selection : uint32_t { kSelNone = 0, kSelPad = 1, kSelCard = 2 };
enum BurstKind : uint32_t { kBurstNone = 0, kBurstCard = 1, kBurstPad = 2, kBurstOther = 3 };

struct PortState {
  uint8_t tx_byte;
  uint8_t rx_byte;
  uint16_t stat, mode, ctrl, baud;
  uint32_t selection;   // Selection
  int32_t port;         // control bit 13 latched when a selection begins

  // Byte engine.
  uint32_t busy;
  uint8_t busy_value;
  uint32_t busy_cycles;
  uint32_t busy_irq_enable;    // control bit 12 when the byte started
  uint32_t queued;
  uint8_t queued_value;
  uint32_t queued_irq_enable;
  uint32_t ack_pending;
  uint32_t ack_cycles;
  uint32_t ack_latch;
  int32_t ack_hold;            // status reads that still see ACK
  uint32_t burst_kind;         // BurstKind of the first byte since select rose
  uint32_t burst_count;
  uint32_t countdown_armed;    // armed only by a savestate
  int32_t countdown;

  // Last completed transfer.
  uint8_t last_kind, last_port, last_marker, last_card_state;
  uint32_t last_seq;
  uint32_t seq;                // transfer sequence number

  // Counters.
  uint32_t access_count;
  uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
  uint64_t transfers;
  uint64_t advance_called, advance_with_work;
  int64_t bytes_queued, busy_drops, queued_started, queued_started_card, pad_bytes_in_card_read;
  uint32_t irq_count;
  SioLastByte last_byte;
  SioIrqRecord irq_record;
  SioArmAudit arm_audit[3];    // indexed by Selection
};

struct PadRecord {
  uint8_t capable;        // answers configuration commands
  uint8_t analog;
  uint8_t config_mode;
  uint8_t locked;         // the guest locked the mode (0x44)
  int8_t requested;       // -1 none, 0 digital, 1 analog
  uint8_t sticks[4];      // lx, ly, rx, ry
  uint16_t buttons;
  uint8_t motor_map[6];   // reply bytes 2..7 of 0x42: 0 small motor, 1 large, else none
  uint8_t motor_small, motor_large;
};

struct PadState {
  PadRecord pads[2];
  uint8_t connected;      // bit per port
  uint32_t state;         // 0 address byte, 1 command byte, 2 data bytes
  int32_t active;         // port of this exchange, -1 none
  uint8_t command;
  uint8_t index;
  uint8_t size;
  uint8_t reply[8];
  SioPadReceipt receipt;
};

// One card's exchange state; the live record has the same fields.
struct CardContext {
  int32_t state;
  uint8_t command;
  uint16_t sector;
  uint8_t msb, lsb;
  uint8_t buffer[128];
  int32_t index;
  uint8_t result;
  uint8_t flag;
};

struct CardState {
  CardContext live;
  int32_t active;         // 0 or 1
  CardContext ctx[2];

  uint32_t probes, acked_probes, commands, reads, reads_done, max_state;
  int32_t aborts;
  uint32_t abort_state, abort_ctrl, last_caller;

  SioCardTxn txn_live;
  SioCardTxn txn_last;
  int32_t txn_is_live;
  uint32_t txn_count;

  // Presentation hold.
  int32_t hold_running;
  uint32_t hold_seq;
  uint64_t hold_start;
};

// The hand-off audit stays armed for the rest of the process once armed.
struct HandoffAudit {
  int32_t armed;
  uint32_t head;
  uint32_t count;
  SioCardHandoff ring[256];
};

extern PortState g_port;
extern PadState g_pad;
extern CardState g_card;
extern HandoffAudit g_handoff;

// Port (sio.cpp).
void engine_clear();
void set_timing_active(bool on);
// g_sio_counting_accesses from the access countdown as it stands.
void refresh_counting_accesses();

// Routing of a completed byte (sio_route.cpp).
void route_byte(uint8_t byte);

// Pad protocol (pad.cpp).
void pad_reset_records();
void pad_clear_protocol();
void pad_protocol_byte(uint8_t byte);

// Memory-card protocol (memcard_protocol.cpp).
void card_reset_contexts();           // sio_init: idle, result 0, FLAG 0x08
void card_protocol_byte(uint8_t byte);  // takes the byte and logs it
void card_save_live();                // live -> active card's context
void card_restore(int card);          // card's context -> live
void card_idle_all();                 // live and both contexts idle
void card_clear_contexts_keep_flag(); // select fall
void card_txn_start();
void card_txn_end(uint32_t reason);
void handoff_record(uint8_t kind, uint8_t byte);
void handoff_note_tx(uint8_t byte, uint16_t control);

// Diagnostics (sio_diag.cpp).
void note_last_byte(uint8_t byte, uint32_t sel_before, uint32_t card_before, uint8_t abort);
void note_irq(uint32_t istat_before);

}  // namespace psx_sio
