// The serial port's registers, control edges, transmit path, byte engine and
// access countdown.
//
// Time is counted in guest cycles remaining: a byte in progress completes
// after 1,088 cycles, and an acknowledged byte's ACK fires 170 cycles after
// that. One byte may wait in the queue behind the byte in progress; a third
// is dropped. The engine runs only while g_sio_timing_active is set, so the
// device clock's call costs a flag test otherwise.
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "runtime/core/trace/card_watch.h"
#include "runtime/core/trace/event_ring.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio_internal.h"

// Emulates the serial port through register accesses and slices of guest cycles. sio_write hands a
// data byte to transmit, which starts or queues it; sio_advance and sio_tick then spend cycles in
// run_engine, where complete_byte routes the byte to a device and expire_ack later raises
// interrupt 7. The two exported flags mirror g_port and must be kept in step with it: a byte
// started without set_timing_active(true) would stay unfinished. Control writes cut across this
// path, since a reset, a falling select or a falling transmit enable drops whatever the engine
// holds.
PSX_DEFINE uint32_t g_sio_timing_active = 0;
PSX_DEFINE uint32_t g_sio_counting_accesses = 0;

namespace psx_sio {

PortState g_port;

namespace {

constexpr uint32_t kRegData = 0x1F801040;
constexpr uint32_t kRegStat = 0x1F801044;
constexpr uint32_t kRegMode = 0x1F801048;
constexpr uint32_t kRegCtrl = 0x1F80104A;
constexpr uint32_t kRegBaud = 0x1F80104E;
constexpr uint32_t kIrqLine = 7;
constexpr uint16_t kEventSerial = 28;

// PSX_SIO_PAD_SYNC_RX, read at the first transmit: -1 not read yet.
int s_pad_sync = -1;

bool pad_sync_mode() {
  if (s_pad_sync < 0) {
    const char* v = getenv("PSX_SIO_PAD_SYNC_RX");
    s_pad_sync = v && strcmp(v, "1") == 0;
  }
  return s_pad_sync != 0;
}

void raise_irq(uint32_t detail) {
  uint32_t before = i_stat;
  g_port.stat |= kStatIrq;
  psx_irq_raise(kIrqLine, detail);
  event_ring_record_aux(10, kEventSerial, detail);
  note_irq(before);
}

// Leaves the status bits and the timing flag to the caller. irq_enable is the control bit as it
// stood when the guest wrote the byte, even if the byte waited in the queue.
void start_byte(uint8_t value, uint32_t irq_enable) {
  g_port.busy = 1;
  g_port.busy_value = value;
  g_port.busy_cycles = kByteCycles;
  g_port.busy_irq_enable = irq_enable;
}

void complete_byte() {
  PortState& p = g_port;
  uint8_t value = p.busy_value;
  if (value == 0x01 && g_card.live.state >= 10 && g_card.live.state <= 12) ++p.pad_bytes_in_card_read;
  route_byte(value);
  ++p.transfers;
  p.last_kind = p.selection == kSelCard ? 1 : 2;
  p.last_port = uint8_t(p.port);
  p.last_card_state = uint8_t(g_card.live.state);
  p.last_seq = p.seq;
  p.last_marker = 0xAA;
  // The device answers through the ACK status bit during route_byte. The bit is taken down again
  // here and turned into a timed ACK, so the guest sees it 170 cycles later rather than together
  // with the reply.
  bool acked = p.stat & kStatAck;
  p.stat &= ~kStatAck;
  if (acked) {
    p.ack_pending = 1;
    p.ack_cycles = kAckDelay;
    p.ack_latch = p.busy_irq_enable;
    event_ring_record_aux(9, kEventSerial, 0);
  }
  if (p.queued) {
    start_byte(p.queued_value, p.queued_irq_enable);
    p.queued = 0;
    ++p.queued_started;
    if (p.burst_kind == kBurstCard) ++p.queued_started_card;
    p.stat = (p.stat & ~kStatAck) | 0x06;
  } else {
    p.busy = 0;
    p.stat = (p.stat & ~kStatAck) | 0x07;
  }
}

// An ack_hold of 2 lets two status reads return the ACK bit before it drops. The interrupt fires
// when it was enabled as the byte was written or is enabled now, so switching it on during the
// delay still counts.
void expire_ack() {
  PortState& p = g_port;
  p.ack_pending = 0;
  p.stat |= kStatAck;
  p.ack_hold = 2;
  if (p.ack_latch || (p.ctrl & kCtrlAckIrq)) {
    p.ack_latch = 0;
    raise_irq(0);
    if (p.last_kind == 1 && g_handoff.armed) handoff_record(SIO_HANDOFF_CARD_IRQ, 0);
  } else {
    p.ack_latch = 0;
  }
}

// Consumes the budget in steps that end at the nearer of the byte completion
// and the ACK expiry; a byte due on the same cycle as an ACK goes first.
void run_engine(uint32_t cycles) {
  PortState& p = g_port;
  // Example: 1,300 cycles with a fresh byte that the device acknowledges and nothing queued. The
  // first step takes 1,088 and completes the byte, the second takes 170 and expires the ACK, and
  // the remaining 42 are dropped because the loop condition fails.
  while (cycles > 0 && (p.busy || p.ack_pending)) {
    uint32_t step = UINT32_MAX;
    if (p.busy) step = p.busy_cycles;
    if (p.ack_pending && p.ack_cycles < step) step = p.ack_cycles;
    if (step > cycles) {
      if (p.busy) p.busy_cycles -= cycles;
      if (p.ack_pending) p.ack_cycles -= cycles;
      break;
    }
    cycles -= step;
    if (p.busy) p.busy_cycles -= step;
    // The pending ACK is counted down before complete_byte can schedule a new one; the other order
    // would charge this step to the new delay.
    bool ack_due = p.ack_pending && (p.ack_cycles -= step) == 0;
    if (p.busy && p.busy_cycles == 0) {
      complete_byte();
      // An idle engine drops the rest of the budget.
      if (!p.busy && !p.ack_pending) break;
      if (ack_due && p.ack_cycles != 0) ack_due = false;  // replaced by this byte's ACK
    }
    if (ack_due && p.ack_pending) expire_ack();
  }
  if (!p.busy && !p.ack_pending) set_timing_active(false);
}

// The last step sets ACK, interrupt, transmit ready and transmit done together (0x0285). The
// countdown is disarmed and its flag refreshed before the interrupt is raised, so it ends once.
void step_countdown() {
  PortState& p = g_port;
  if (!p.countdown_armed || p.countdown <= 0) return;
  if (--p.countdown != 0) return;
  p.stat |= 0x0285;
  p.ack_hold = 2;
  p.countdown_armed = 0;
  refresh_counting_accesses();
  raise_irq(1);
}

void count_access() {
  if ((++g_port.access_count & 1023) == 0) debug_server_poll();
}

void transmit(uint8_t b) {
  PortState& p = g_port;
  ++p.tx_writes;
  p.tx_byte = b;
  p.last_ctrl_on_tx = p.ctrl;
  handoff_note_tx(b, p.ctrl);
  if (!(p.ctrl & kCtrlTxEnable)) {
    ++p.tx_gated;
    return;
  }
  // The synchronous path routes the byte inside the register write, so the reply is readable at
  // once. It discards whatever the engine held and applies outside a card selection: in an open
  // pad window, in a burst already marked as pad, or for the address byte 0x01.
  if (pad_sync_mode() && p.selection != kSelCard &&
      (p.selection == kSelPad || p.burst_kind == kBurstPad || b == 0x01)) {
    ++p.burst_count;
    engine_clear();
    p.burst_kind = kBurstPad;
    route_byte(b);
    uint16_t routed = p.stat;
    bool armed = (p.stat & kStatAck) && (p.ctrl & kCtrlAckIrq);
    if (armed) {
      p.stat &= ~(kStatTxReady | kStatTxDone | kStatAck);
      p.ack_pending = 1;
      // 1,258 is 1,088 + 170, so the ACK comes when an idle timed engine would have delivered it.
      p.ack_cycles = kSyncAckDelay;
      p.ack_latch = 1;
      set_timing_active(true);
    } else {
      p.stat |= kStatTxReady | kStatTxDone;
    }
    sio_card_arm_audit_record(p.selection, p.ctrl, routed, p.stat, armed, uint32_t(p.countdown));
    return;
  }
  if (p.burst_count == 0) p.burst_kind = b == 0x81 ? kBurstCard : b == 0x01 ? kBurstPad : kBurstOther;
  ++p.burst_count;
  uint32_t irq_enable = (p.ctrl & kCtrlAckIrq) ? 1 : 0;
  if (!p.busy) {
    p.stat &= ~(kStatTxReady | kStatTxDone);
    start_byte(b, irq_enable);
    set_timing_active(true);
  } else if (p.queued) {
    ++p.busy_drops;
  } else {
    p.stat &= ~kStatTxDone;
    p.queued = 1;
    p.queued_value = b;
    p.queued_irq_enable = irq_enable;
    ++p.bytes_queued;
  }
}

void write_ctrl(uint16_t v) {
  PortState& p = g_port;
  uint16_t old = p.ctrl;
  p.ctrl = v;
  if (v & kCtrlAcknowledge) {
    p.stat &= ~(kStatAck | kStatIrq);
    p.ack_hold = 0;
  }
  if (v & kCtrlReset) {
    if (g_card.live.state != 0) {
      ++g_card.aborts;
      g_card.abort_state = uint32_t(g_card.live.state);
      g_card.abort_ctrl = v;
      if (g_card.txn_is_live) card_txn_end(SIO_CARD_END_RESET);
    }
    p.stat = kStatReset;
    p.mode = p.ctrl = p.baud = 0;
    pad_clear_protocol();
    card_idle_all();
    p.selection = kSelNone;
    p.countdown_armed = 0;
    refresh_counting_accesses();
    p.ack_hold = 0;
    engine_clear();
    p.burst_kind = kBurstNone;
    p.burst_count = 0;
  }
  // The edges compare the old value with v and not with p.ctrl, which a reset has set to 0 by this
  // point.
  bool old_sel = old & kCtrlSelect, new_sel = v & kCtrlSelect;
  bool tx_falling = (old & kCtrlTxEnable) && !(v & kCtrlTxEnable);
  if (!old_sel && new_sel) {
    p.burst_count = 0;
    p.burst_kind = kBurstNone;
  }
  if (!old_sel && !tx_falling) return;
  if (tx_falling) {
    // The cycle counts may stay stale here: run_engine looks at them only while busy or
    // ack_pending is set, and both are set together with fresh counts.
    if (p.busy || p.queued || p.ack_pending) {
      p.busy = p.queued = p.ack_pending = 0;
      if (!new_sel) {
        p.burst_count = 0;
        p.burst_kind = kBurstNone;
      }
      p.stat |= kStatTxReady | kStatTxDone;
      set_timing_active(false);
    }
    if (!old_sel) return;
  }
  if (new_sel) return;
  // Select fell: the exchange window is over.
  if (p.selection == kSelCard) {
    if (g_card.txn_is_live && g_card.live.state != 0) card_txn_end(SIO_CARD_END_ABANDONED);
    g_card.ctx[g_card.active].flag = g_card.live.flag;
  }
  card_clear_contexts_keep_flag();
  p.stat |= kStatTxReady | kStatTxDone;
  pad_clear_protocol();
  p.selection = kSelNone;
  engine_clear();
}

// The value is copied before the hold is counted down. With ack_hold at 2, the first and second
// reads both return ACK, and the second clears it for the third.
uint16_t read_stat() {
  PortState& p = g_port;
  uint16_t v = p.stat;
  if (p.ack_hold > 0 && --p.ack_hold == 0) p.stat &= ~kStatAck;
  return v;
}

uint8_t read_data() {
  PortState& p = g_port;
  p.stat &= ~kStatRxReady;
  const CardContext& c = g_card.live;
  if (p.selection == kSelCard && c.state >= 10 && c.state <= 12)
    card_data_writes_arm(p.rx_byte, uint32_t(c.state), uint32_t(c.index), uint32_t(g_card.active));
  return p.rx_byte;
}

}  // namespace

void set_timing_active(bool on) { g_sio_timing_active = on ? 1 : 0; }

void refresh_counting_accesses() {
  const PortState& p = g_port;
  g_sio_counting_accesses = p.countdown_armed && p.countdown > 0;
}

void engine_clear() {
  PortState& p = g_port;
  p.busy = p.queued = p.ack_pending = 0;
  p.busy_cycles = p.ack_cycles = 0;
  p.ack_latch = 0;
  set_timing_active(false);
}

}  // namespace psx_sio

using namespace psx_sio;

void sio_init(void) {
  g_port = PortState{};
  g_port.stat = kStatReset;
  g_port.rx_byte = 0xFF;
  set_timing_active(false);
  refresh_counting_accesses();
  pad_reset_records();
  card_reset_contexts();
}

// The countdown steps before the register is read, so a status read that ends it already sees the
// new bits.
uint32_t sio_read(uint32_t address) {
  count_access();
  step_countdown();
  switch (address) {
    case kRegData: return read_data();
    case kRegStat: return read_stat();
    case kRegMode: return g_port.mode;
    case kRegCtrl: return g_port.ctrl;
    case kRegBaud: return g_port.baud;
    default: return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  count_access();
  debug_server_log_sio_write(address, value);
  uint16_t v = uint16_t(value);
  switch (address) {
    case kRegData: transmit(uint8_t(v)); break;
    case kRegMode: g_port.mode = v; break;
    case kRegCtrl: write_ctrl(v); break;
    case kRegBaud: g_port.baud = v; break;
    default: break;
  }
  // Stepping after the write means that a control write which resets the port disarms the
  // countdown before it can expire.
  step_countdown();
}

void sio_advance(uint32_t cycles) {
  if (cycles == 0) return;
  ++g_port.advance_called;
  if (!g_sio_timing_active) return;
  ++g_port.advance_with_work;
  run_engine(cycles);
}

void sio_tick(uint32_t cycles) {
  if (cycles > 0 && g_sio_timing_active) run_engine(cycles);
  step_countdown();
}

void sio_tick_quantum(void) { sio_tick(64); }

// The result bounds the wait without promising an interrupt, because a byte completion counts too.
// With 500 cycles left on a byte and 120 on an ACK it is 120.
uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & 0x80)) return UINT32_MAX;
  const PortState& p = g_port;
  uint32_t best = UINT32_MAX;
  auto consider = [&](uint32_t v) {
    if (v > 0 && v < best) best = v;
  };
  if (p.countdown_armed && p.countdown > 0) consider(uint32_t(p.countdown));
  if (g_sio_timing_active) {
    if (p.ack_pending) consider(p.ack_cycles);
    if (p.busy) consider(p.busy_cycles);
  }
  return best;
}

uint32_t sio_peek_stat(void) { return g_port.stat; }
uint32_t sio_peek_ctrl(void) { return g_port.ctrl; }
uint32_t sio_peek_rx_data(void) { return g_port.rx_byte; }
