// Savestate section 13: the serial port's registers, the pad protocol and
// pad modes, the live memory-card exchange and both card contexts, the byte
// engine and the motor values, 557 packed little-endian bytes. The older
// 541-byte form lacks the motor tail. Host-side pad input (buttons, sticks,
// connection wiring, capability) is not part of the section.
//
// The reader parses into copies and commits only a section whose positions
// are usable: the active card must be 0 or 1, every card buffer index within
// 0..128 and the pad reply index within the reply.
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/sio/sio_internal.h"

using psx_devices::LeReader;
using psx_devices::LeWriter;

namespace psx_sio {
namespace {

// The running offsets at which the five parts end. The registers take 10 bytes and the pads 28,
// giving 38. The cards with the selection take 437, giving 475, and the byte engine takes 58,
// giving 533. The last transfer (8) and the motors (16) make 557. A field added or resized in the
// writer shifts these ends.
constexpr int32_t kSectionEnds[5] = {10, 38, 475, 533, 557};
const uint8_t kDefaultMotorMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};

// Packs a context as 139 bytes, or 143 with its state in front. The live context passes false
// because its state is written earlier, ahead of the active card number.
void put_context(LeWriter& w, const CardContext& c, bool state_first = true) {
  if (state_first) w.u32(uint32_t(c.state));
  w.u8(c.command);
  w.u16(c.sector);
  w.u8(c.msb);
  w.u8(c.lsb);
  w.bytes(c.buffer, sizeof c.buffer);
  w.u32(uint32_t(c.index));
  w.u8(c.result);
  w.u8(c.flag);
}

// Reads the 139 bytes after the state; the caller has to read the state itself, since its place
// differs between the live context and the two card contexts.
void get_context(LeReader& r, CardContext& c) {
  c.command = r.u8();
  c.sector = r.u16();
  c.msb = r.u8();
  c.lsb = r.u8();
  r.bytes(c.buffer, sizeof c.buffer);
  c.index = r.i32();
  c.result = r.u8();
  c.flag = r.u8();
}

// 128 is accepted because it is the position just past the last buffer byte, where a completed run
// stands.
bool index_ok(int32_t index) { return index >= 0 && index <= 128; }

}  // namespace
}  // namespace psx_sio

using namespace psx_sio;

uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

void sio_snapshot_section_ends(int32_t out[5]) {
  if (!out) return;
  for (int i = 0; i < 5; ++i) out[i] = kSectionEnds[i];
}

// Writes the full 557-byte form, so out must have room for all of it. The order and widths here
// are the format: the reader repeats them field by field, and both must change together.
void sio_snapshot_write(uint8_t* out) {
  if (!out) return;
  const PortState& p = g_port;
  const PadState& d = g_pad;
  const CardState& c = g_card;
  LeWriter w(out);
  w.u8(p.tx_byte);
  w.u8(p.rx_byte);
  w.u16(p.stat);
  w.u16(p.mode);
  w.u16(p.ctrl);
  w.u16(p.baud);
  // Pads.
  w.u8(d.pads[0].analog);
  w.u8(d.pads[1].analog);
  w.u8(d.connected);
  w.u32(d.state);
  w.u32(uint32_t(p.port));
  w.bytes(d.reply, 8);
  w.u8(d.size);
  w.u8(d.index);
  w.u8(d.command);
  w.u8(d.pads[0].config_mode);
  w.u8(d.pads[1].config_mode);
  // Sign-extended to 16 bits, so -1 is stored as 0xFFFF and narrows back to -1 in the reader.
  w.u16(uint16_t(int16_t(d.pads[0].requested)));
  w.u16(uint16_t(int16_t(d.pads[1].requested)));
  // Memory cards and selection.
  w.u32(uint32_t(c.live.state));
  w.u32(uint32_t(c.active));
  put_context(w, c.live, false);
  put_context(w, c.ctx[0]);
  put_context(w, c.ctx[1]);
  w.u32(p.selection);
  // Byte engine.
  w.u32(g_sio_timing_active);
  w.u32(p.busy);
  w.u8(p.busy_value);
  w.u32(p.busy_cycles);
  w.u32(p.queued);
  w.u8(p.queued_value);
  w.u32(p.busy_irq_enable);
  w.u32(p.queued_irq_enable);
  w.u32(p.ack_pending);
  w.u32(p.ack_cycles);
  w.u32(p.ack_latch);
  w.u32(p.burst_kind);
  w.u32(p.burst_count);
  w.u32(p.countdown_armed);
  w.u32(uint32_t(p.countdown));
  w.u32(uint32_t(p.ack_hold));
  // Last transfer.
  w.u8(p.last_kind);
  w.u8(p.last_port);
  w.u8(p.last_marker);
  w.u8(p.last_card_state);
  w.u32(p.last_seq);
  // Motors.
  w.bytes(d.pads[0].motor_map, 6);
  w.bytes(d.pads[1].motor_map, 6);
  w.u8(d.pads[0].motor_small);
  w.u8(d.pads[1].motor_small);
  w.u8(d.pads[0].motor_large);
  w.u8(d.pads[1].motor_large);
}

int sio_snapshot_read(const uint8_t* in, uint32_t length) {
  if (!in || (length != SIO_SNAPSHOT_BYTES && length != SIO_SNAPSHOT_BYTES_NO_MOTORS)) return 0;
  // The copies start from the current state, so fields the section does not carry keep their
  // present values after a load.
  PortState p = g_port;
  PadState d = g_pad;
  CardState c = g_card;
  LeReader r(in, length);
  p.tx_byte = r.u8();
  p.rx_byte = r.u8();
  p.stat = r.u16();
  p.mode = r.u16();
  p.ctrl = r.u16();
  p.baud = r.u16();
  d.pads[0].analog = r.u8();
  d.pads[1].analog = r.u8();
  d.connected = r.u8();
  d.state = r.u32();
  p.port = r.i32();
  r.bytes(d.reply, 8);
  d.size = r.u8();
  d.index = r.u8();
  d.command = r.u8();
  d.pads[0].config_mode = r.u8();
  d.pads[1].config_mode = r.u8();
  d.pads[0].requested = int8_t(int16_t(r.u16()));
  d.pads[1].requested = int8_t(int16_t(r.u16()));
  c.live.state = r.i32();
  c.active = r.i32();
  get_context(r, c.live);
  for (CardContext& ctx : c.ctx) {
    ctx.state = r.i32();
    get_context(r, ctx);
  }
  p.selection = r.u32();
  uint32_t timing = r.u32();
  p.busy = r.u32();
  p.busy_value = r.u8();
  p.busy_cycles = r.u32();
  p.queued = r.u32();
  p.queued_value = r.u8();
  p.busy_irq_enable = r.u32();
  p.queued_irq_enable = r.u32();
  p.ack_pending = r.u32();
  p.ack_cycles = r.u32();
  p.ack_latch = r.u32();
  p.burst_kind = r.u32();
  p.burst_count = r.u32();
  p.countdown_armed = r.u32();
  p.countdown = r.i32();
  p.ack_hold = r.i32();
  p.last_kind = r.u8();
  p.last_port = r.u8();
  p.last_marker = r.u8();
  p.last_card_state = r.u8();
  p.last_seq = r.u32();
  if (length == SIO_SNAPSHOT_BYTES) {
    r.bytes(d.pads[0].motor_map, 6);
    r.bytes(d.pads[1].motor_map, 6);
    d.pads[0].motor_small = r.u8();
    d.pads[1].motor_small = r.u8();
    d.pads[0].motor_large = r.u8();
    d.pads[1].motor_large = r.u8();
  } else {
    // The 541-byte form ends before the motor values, so both pads get the default map and stopped
    // motors instead of keeping what was there before the load.
    for (PadRecord& pad : d.pads) {
      memcpy(pad.motor_map, kDefaultMotorMap, 6);
      pad.motor_small = pad.motor_large = 0;
    }
  }
  // Either accepted length must be used up exactly; bytes left over mean that the fields read
  // above and the format have drifted apart.
  if (!r.ok() || r.left() != 0) return 0;

  // A size above 8 cannot fit the 8-byte reply. The pad exchange is reset instead of refusing the
  // section, and the zeroed index then passes the check below.
  if (d.size > 8) {
    d.state = 0;
    d.size = d.index = d.command = 0;
  }
  if ((c.active != 0 && c.active != 1) || !index_ok(c.live.index) || !index_ok(c.ctx[0].index) ||
      !index_ok(c.ctx[1].index) || d.index > d.size)
    return 0;
  // Not stored in the section but derived from the port: 0 or 1 selects that pad, anything else
  // gives -1.
  d.active = (p.port == 0 || p.port == 1) ? p.port : -1;
  p.seq = p.last_seq;
  // Nothing global has changed up to here, so each return of 0 above leaves the running port
  // untouched.
  g_port = p;
  g_pad = d;
  g_card = c;
  g_sio_timing_active = timing;
  // Runs last, once the globals hold the loaded values.
  refresh_counting_accesses();
  return 1;
}
