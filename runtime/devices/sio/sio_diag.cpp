// Diagnostics of the serial port: the last-byte and interrupt records, the
// ACK arm audit and the counters the debug server and freeze reports read.
// Nothing here changes the port's behaviour.
#include <string.h>

#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/sio_internal.h"

namespace psx_sio {
namespace {

// Copies port and card state into plain records and hands those records and the counters to
// outside readers. route_byte calls note_last_byte for each routed byte, and raise_irq calls
// note_irq; both fill a single record inside g_port, so a new event overwrites the one before it.
// The record getters return pointers into that live storage, while the others return or copy out
// values, and null output pointers are skipped.
constexpr uint32_t kWatchedByte = 0x7514;

uint8_t watched_guest_byte() { return g_psx_ram ? g_psx_ram[kWatchedByte] : 0; }

}  // namespace

// Runs after the device has answered and before seq advances. The states from before routing must
// therefore come in as arguments, while the ones after it are read from the live structures.
void note_last_byte(uint8_t byte, uint32_t sel_before, uint32_t card_before, uint8_t abort) {
  const PortState& p = g_port;
  SioLastByte& r = g_port.last_byte;
  r.seq = p.seq;
  r.byte = byte;
  r.reply = p.rx_byte;
  r.card_state_before = uint8_t(card_before);
  r.card_state_after = uint8_t(g_card.live.state);
  r.selection_before = uint8_t(sel_before);
  r.selection_after = uint8_t(p.selection);
  r.control = p.ctrl;
  r.function = g_debug_current_func_addr;
  r.card_abort = abort;
  // Clamped to fit a byte: 300 is stored as 255, 12 as 12 and a negative count as 0.
  r.countdown = uint8_t(p.countdown >= 256 ? 255 : p.countdown < 0 ? 0 : p.countdown);
  r.in_exception = uint8_t(psx_get_in_exception());
  r.guest_byte_7514 = watched_guest_byte();
  r.cpu_status = memory_get_sr();
  r.card0_state = uint8_t(g_card.ctx[0].state);
  r.card1_state = uint8_t(g_card.ctx[1].state);
}

void note_irq(uint32_t istat_before) {
  const PortState& p = g_port;
  SioIrqRecord& r = g_port.irq_record;
  r.count = ++g_port.irq_count;
  // The last_ values were saved when a byte completed, whereas selection and control are those at
  // the moment of the interrupt.
  r.transfer_seq = p.last_seq;
  r.istat_before = istat_before;
  r.istat_after = i_stat;
  r.card_state = p.last_card_state;
  r.selection = p.selection;
  r.control = p.ctrl;
  r.function = g_debug_current_func_addr;
  r.guest_byte_7514 = watched_guest_byte();
  r.device_kind = p.last_kind;
  r.port = p.last_port;
  r.marker = p.last_marker;
}

}  // namespace psx_sio

using namespace psx_sio;

uint32_t sio_get_seq(void) { return g_port.seq; }

// One record is kept, so the head is 0; the return value is the running sequence number, not the
// number of records behind the pointer.
uint32_t sio_get_trace(const SioLastByte** out_ptr, uint32_t* out_head) {
  if (out_ptr) *out_ptr = &g_port.last_byte;
  if (out_head) *out_head = 0;
  return g_port.seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord** out_ptr, uint32_t* out_head) {
  if (out_ptr) *out_ptr = &g_port.irq_record;
  if (out_head) *out_head = 0;
  return g_port.irq_count;
}

uint32_t sio_get_mc_probe_count(void) { return g_card.probes; }
uint32_t sio_get_mc_ack_count(void) { return g_card.acked_probes; }
uint32_t sio_get_mc_cmd_count(void) { return g_card.commands; }
uint32_t sio_get_mc_read_count(void) { return g_card.reads; }
uint32_t sio_get_mc_read_done(void) { return g_card.reads_done; }
uint32_t sio_get_mc_max_state(void) { return g_card.max_state; }
int32_t sio_get_mc_abort_count(void) { return g_card.aborts; }
uint32_t sio_get_mc_abort_state(void) { return g_card.abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return g_card.abort_ctrl; }
uint32_t sio_get_mc_last_caller(void) { return g_card.last_caller; }
// Writes dropped with transmit disabled count in both totals, since transmit counts the write
// before it tests the enable bit.
uint32_t sio_get_tx_writes(void) { return g_port.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_port.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return g_port.last_ctrl_on_tx; }

void sio_get_freeze_diag(int32_t* out_armed, int32_t* out_countdown, uint32_t* out_status, uint32_t* out_control,
                         int32_t* out_card_active) {
  if (out_armed) *out_armed = int32_t(g_port.countdown_armed);
  if (out_countdown) *out_countdown = g_port.countdown;
  if (out_status) *out_status = g_port.stat;
  if (out_control) *out_control = g_port.ctrl;
  if (out_card_active) *out_card_active = sio_card_protocol_active();
}

// Slots 0, 1, 11 and 15 are constants; the others come from g_port in a fixed order that readers
// index by position.
void sio_get_pace_state(int64_t out[16]) {
  if (!out) return;
  const PortState& p = g_port;
  const int64_t v[16] = {1,
                         64,
                         p.busy,
                         p.busy_cycles,
                         p.queued,
                         p.ack_pending,
                         p.ack_cycles,
                         p.burst_kind,
                         p.burst_count,
                         p.bytes_queued,
                         p.busy_drops,
                         0,
                         p.queued_started,
                         p.queued_started_card,
                         p.pad_bytes_in_card_read,
                         0};
  memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(uint8_t out[80]) {
  if (out) memset(out, 0, 80);
}

uint64_t sio_get_advance_called(void) { return g_port.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_port.advance_with_work; }

void sio_get_card_arm_audit(SioArmAudit out[3]) {
  if (!out) return;
  out[0] = g_port.arm_audit[kSelCard];
  out[1] = g_port.arm_audit[kSelPad];
  out[2] = g_port.arm_audit[kSelNone];
}

uint32_t sio_get_card_arm_countdown_after(void) { return 0; }

const SioArmAudit* sio_card_arm_audit_record(uint32_t selection, uint32_t control, uint32_t status,
                                             uint32_t new_status, uint32_t armed, uint32_t countdown) {
  // A value outside Selection falls into the none block, which keeps the index within the three
  // entries.
  uint32_t block = selection == kSelCard ? kSelCard : selection == kSelPad ? kSelPad : kSelNone;
  SioArmAudit& a = g_port.arm_audit[block];
  ++a.total;
  // The first test that holds names the outcome. An event with ACK and its interrupt enabled but
  // armed at 0 adds to total alone.
  if (armed) ++a.ack_scheduled;
  else if (!(status & kStatAck)) ++a.not_acknowledged;
  else if (!(control & kCtrlAckIrq)) ++a.acknowledged_disabled;
  // Status 0x0085 with control 0x1003 packs to 0x00851003.
  a.old_status_ctrl = (status & 0xFFFF) << 16 | (control & 0xFFFF);
  a.new_status = uint16_t(new_status);
  a.countdown = countdown;
  return &a;
}
