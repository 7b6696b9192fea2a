// The pad protocol and the host's pad interface.
//
// An exchange is an address byte (0x01), a command byte and data bytes.
// Each reply is prepared as a buffer of 4 or 8 bytes when the command byte
// arrives; data bytes read it out one by one, and the pad acknowledges every
// byte but the last. A digital pad answers 0x41, an analog one 0x73, and a
// pad in configuration mode 0xF3; configuration commands (0x43-0x4F) switch
// modes, lock the mode and map the two motors onto bytes of the poll.
// Host setters and the protocol run on the guest thread.
#include <string.h>

#include "runtime/devices/sio/sio_internal.h"

// Runs the pad's side of the serial port one byte at a time, as a three-step state machine:
// address, command, data. Host setters fill the per-port records in `g_pad`. The command byte
// freezes the selected record into the reply buffer, and the data bytes that clock it out carry
// the guest's settings and motor values back into the record. `pad_reset_records` must run before
// the first exchange, because it sets the neutral values and marks no pad as active.
PSX_DEFINE uint32_t g_pad_legacy_cfg = 0;

namespace psx_sio {

PadState g_pad;

namespace {

// Kept only so that its getter can return it; the protocol never reads it.
int s_multitap_analog = 0;

bool valid_port(int port) { return port == 0 || port == 1; }
// The range check comes first, so a negative port such as -1 never reaches the shift.
bool connected(int port) { return valid_port(port) && (g_pad.connected >> port & 1); }

// Configuration mode outranks analog. The low digit counts the 16-bit units after the 0x5A byte:
// 0x41 has one (reply size 4), 0x73 and 0xF3 have three (size 8).
uint8_t identity(const PadRecord& r) { return r.config_mode ? 0xF3 : r.analog ? 0x73 : 0x41; }

// Leaves `active` and the reply bytes as they are; with state 0 the next byte is taken as an
// address again.
void end_exchange() {
  g_pad.state = 0;
  g_pad.size = g_pad.index = g_pad.command = 0;
}

void reply(uint8_t byte, bool ack) {
  g_port.rx_byte = byte;
  g_port.stat |= kStatTxReady | kStatRxReady | kStatTxDone;
  if (ack) g_port.stat |= kStatAck;
}

// Buttons go out low byte first: with only select pressed, 0xFFFE is sent as 0xFE, 0xFF. Sticks
// are stored left then right but sent right first, hence the swapped indices.
void set_buttons_and_sticks(const PadRecord& r, bool sticks) {
  g_pad.reply[2] = uint8_t(r.buttons);
  g_pad.reply[3] = uint8_t(r.buttons >> 8);
  g_pad.size = 4;
  if (sticks) {
    g_pad.reply[4] = r.sticks[2];
    g_pad.reply[5] = r.sticks[3];
    g_pad.reply[6] = r.sticks[0];
    g_pad.reply[7] = r.sticks[1];
    g_pad.size = 8;
  }
}

void config_reply(const uint8_t tail[6]) {
  g_pad.reply[0] = 0xF3;
  g_pad.reply[1] = 0x5A;
  memcpy(g_pad.reply + 2, tail, 6);
  g_pad.size = 8;
}

// The command byte: prepares the reply buffer; false ends the exchange.
bool begin_command(uint8_t cmd) {
  // `active` is a valid index here, because the caller checks the connection before calling.
  PadRecord& r = g_pad.pads[g_pad.active];
  bool legacy = g_pad_legacy_cfg != 0;
  memset(g_pad.reply, 0, sizeof g_pad.reply);
  if (cmd == 0x42) {
    uint8_t id = identity(r);
    g_pad.reply[0] = id;
    g_pad.reply[1] = 0x5A;
    set_buttons_and_sticks(r, r.config_mode || r.analog);
    SioPadReceipt& rc = g_pad.receipt;
    ++rc.polls;
    rc.port = uint8_t(g_pad.active);
    rc.identity = id;
    rc.data_start = 0x5A;
    rc.buttons = r.buttons;
    rc.analog = r.analog;
    return true;
  }
  // A pad without configuration support answers the poll above and nothing else.
  if (!r.capable) return false;
  if (cmd == 0x43) {
    if (legacy) {
      static const uint8_t zeros[6] = {};
      config_reply(zeros);
      return true;
    }
    g_pad.reply[0] = identity(r);
    g_pad.reply[1] = 0x5A;
    // In configuration mode the six bytes after 0x5A stay zero from the memset; otherwise this
    // command reads like a poll.
    if (r.config_mode) g_pad.size = 8;
    else set_buttons_and_sticks(r, r.analog);
    return true;
  }
  // The legacy set is answered whatever the mode; the normal set needs an earlier 0x43 that turned
  // configuration mode on.
  bool answered = legacy ? (cmd == 0x45 || cmd == 0x46 || cmd == 0x47 || cmd == 0x4C || cmd == 0x4D)
                         : r.config_mode && (cmd == 0x44 || cmd == 0x45 || cmd == 0x46 || cmd == 0x47 ||
                                             cmd == 0x4C || cmd == 0x4D || cmd == 0x4F);
  if (!answered) return false;
  uint8_t tail[6] = {};
  switch (cmd) {
    case 0x45: {
      const uint8_t t[6] = {0x03, r.analog, 0x01, 0x02, 0x01, 0x00};
      memcpy(tail, t, 6);
      break;
    }
    case 0x46: {
      const uint8_t t[6] = {0x00, 0x00, 0x01, 0x02, 0x00, 0x0A};
      memcpy(tail, t, 6);
      break;
    }
    case 0x47: {
      const uint8_t t[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
      memcpy(tail, t, 6);
      break;
    }
    case 0x4C: {
      const uint8_t t[6] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
      memcpy(tail, t, 6);
      break;
    }
    case 0x4D:
      // The reply takes the old map before the incoming bytes replace it, so the guest reads back
      // the previous mapping while sending the new one.
      if (!legacy) memcpy(tail, r.motor_map, 6);
      break;
    default:  // 0x44, 0x4F: zeros
      break;
  }
  config_reply(tail);
  return true;
}

// What the guest sends along with the reply bytes.
void take_data(uint8_t byte, uint8_t index) {
  bool legacy = g_pad_legacy_cfg != 0;
  int port = g_pad.active;
  if (g_pad.command == 0x42 || g_pad.command == 0x4D) {
    if (port < 0) port = g_port.port;
    // Index 1 arrives opposite 0x5A and carries no setting; indexes 2 to 7 correspond to map
    // entries 0 to 5.
    if (!valid_port(port) || index < 2 || index > 7) return;
    PadRecord& r = g_pad.pads[port];
    if (g_pad.command == 0x4D) {
      r.motor_map[index - 2] = byte;
    } else if (r.motor_map[index - 2] == 0x00) {
      r.motor_small = byte;
    } else if (r.motor_map[index - 2] == 0x01) {
      r.motor_large = byte;
    }
    return;
  }
  if (legacy || !valid_port(port)) return;
  PadRecord& r = g_pad.pads[port];
  // The reply is already prepared, so a mode change shows from the next command on. Any value but
  // 0x01 leaves configuration mode.
  if (g_pad.command == 0x43 && index == 2) {
    r.config_mode = byte == 0x01;
  } else if (g_pad.command == 0x44) {
    if (index == 2) {
      r.analog = byte == 0x01;
      // The guest's choice drops a host request still pending.
      r.requested = -1;
    } else if (index == 3) {
      // The lock only holds back host requests waiting in `requested`; other values leave it
      // unchanged.
      if (byte == 0x03) r.locked = 1;
      else if (byte == 0x02) r.locked = 0;
    }
  }
}

void neutral_record(PadRecord& r) {
  r.capable = 1;
  r.analog = r.config_mode = r.locked = 0;
  r.requested = -1;
  memset(r.sticks, 0x80, 4);
  r.buttons = 0xFFFF;
  memset(r.motor_map, 0xFF, 6);
  r.motor_small = r.motor_large = 0;
}

}  // namespace

void pad_reset_records() {
  g_pad = PadState{};
  for (PadRecord& r : g_pad.pads) neutral_record(r);
  // 0 is a real port, so "no pad" has to be -1.
  g_pad.active = -1;
}

// Drops a half-finished exchange but keeps the pad records, the connections and the poll receipt.
void pad_clear_protocol() {
  end_exchange();
  g_pad.active = -1;
  memset(g_pad.reply, 0, sizeof g_pad.reply);
}

void pad_protocol_byte(uint8_t byte) {
  PadState& s = g_pad;
  switch (s.state) {
    case 0: {
      // Requested modes take effect at the address byte, before the command byte builds a reply
      // from them. A request for a locked or configuring pad stays pending.
      for (PadRecord& r : s.pads) {
        if (r.requested >= 0 && !r.config_mode && !r.locked) {
          r.analog = uint8_t(r.requested);
          r.requested = -1;
        }
      }
      bool ok = byte == 0x01 && connected(g_port.port);
      if (ok) {
        s.active = g_port.port;
        s.state = 1;
      }
      reply(0xFF, ok);
      return;
    }
    case 1:
      s.index = 1;
      s.command = byte;
      // The connection is tested again because the host may have unplugged the pad since the
      // address byte.
      if (connected(s.active) && begin_command(byte)) {
        s.state = 2;
        reply(s.reply[0], true);
      } else {
        end_exchange();
        reply(0xFF, false);
      }
      return;
    default: {
      uint8_t index = s.index;
      // Must run before `end_exchange`, which clears the command it depends on. In a digital poll
      // (size 4) the data bytes read indexes 1, 2 and 3; the third raises the index to 4, so it
      // ends the exchange without an acknowledge.
      take_data(byte, index);
      if (index >= s.size) {
        end_exchange();
        reply(0xFF, false);
        return;
      }
      uint8_t out = s.reply[index];
      s.index = uint8_t(index + 1);
      bool more = s.index < s.size;
      if (!more) end_exchange();
      reply(out, more);
      return;
    }
  }
}

}  // namespace psx_sio

using namespace psx_sio;

void sio_apply_net_pad(int port, const PsxNetPad* pad) {
  if (!pad) return;
  sio_set_pad_state_slot(port, pad->buttons);
  sio_set_pad_sticks(port, pad->lx, pad->ly, pad->rx, pad->ry);
  sio_request_pad_type(port, pad->analog != 0);
}

void sio_set_pad_state_slot(int port, uint16_t buttons) {
  if (valid_port(port)) g_pad.pads[port].buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!valid_port(port)) return;
  uint8_t* s = g_pad.pads[port].sticks;
  s[0] = lx;
  s[1] = ly;
  s[2] = rx;
  s[3] = ry;
}

void sio_set_pad_analog(int port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (!valid_port(port)) return;
  // Takes effect even when the guest has locked the mode.
  g_pad.pads[port].analog = analog ? 1 : 0;
  g_pad.pads[port].requested = -1;
  sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_request_pad_type(int port, int analog) {
  if (!valid_port(port)) return;
  PadRecord& r = g_pad.pads[port];
  uint8_t want = analog ? 1 : 0;
  // Asking for the current mode cancels an opposite request: with a digital pad and 1 pending, a
  // call with 0 sets -1.
  r.requested = r.analog == want ? int8_t(-1) : int8_t(want);
}

void sio_set_pad_connected(int port, int on) {
  if (!valid_port(port)) return;
  if (on) {
    g_pad.connected |= uint8_t(1u << port);
  } else {
    g_pad.connected &= uint8_t(~(1u << port));
    g_pad.pads[port].motor_small = g_pad.pads[port].motor_large = 0;
  }
}

void sio_connect_pad(int port) { sio_set_pad_connected(port, 1); }

void sio_set_pad_config_capable(int port, int on) {
  if (!valid_port(port)) return;
  PadRecord& r = g_pad.pads[port];
  r.capable = on ? 1 : 0;
  if (!on) {
    // Without this the pad would be stuck in configuration mode, since it no longer answers the
    // 0x43 that leaves it.
    r.config_mode = 0;
    r.motor_small = r.motor_large = 0;
  }
}

void sio_set_legacy_cfg(int on) {
  g_pad_legacy_cfg = on ? 1 : 0;
  // Legacy mode ignores the data byte that ends configuration mode, so a pad must not carry that
  // mode across the switch.
  for (PadRecord& r : g_pad.pads) r.config_mode = 0;
}

int sio_get_legacy_cfg(void) { return int(g_pad_legacy_cfg); }

uint32_t sio_get_pad_buttons(void) { return g_pad.pads[0].buttons; }

// The error value cannot be mistaken for buttons, which fill only 16 bits.
uint32_t sio_get_pad_buttons_slot(int port) { return valid_port(port) ? g_pad.pads[port].buttons : 0xFFFFFFFFu; }

int sio_get_pad_connected(int port) { return connected(port) ? 1 : 0; }

int sio_get_pad_analog(int port) { return valid_port(port) ? g_pad.pads[port].analog : 0; }

void sio_get_pad_sticks(int port, uint8_t out[4]) {
  if (!out) return;
  if (valid_port(port)) memcpy(out, g_pad.pads[port].sticks, 4);
  else memset(out, 0x80, 4);
}

uint32_t sio_get_pad_rumble(int port, uint8_t* out_small, uint8_t* out_large) {
  uint8_t small = 0, large = 0;
  if (connected(port)) {
    small = g_pad.pads[port].motor_small;
    large = g_pad.pads[port].motor_large;
  }
  if (out_small) *out_small = small;
  if (out_large) *out_large = large;
  return large;
}

void sio_get_pad_receipt(SioPadReceipt* out) {
  if (out) *out = g_pad.receipt;
}

void sio_netplay_canonicalize_session_pads(void) {
  pad_clear_protocol();
  g_port.port = 0;
  // Only a selected pad is deselected; another selection stands.
  if (g_port.selection == kSelPad) g_port.selection = kSelNone;
  g_pad.connected = 3;
  for (PadRecord& r : g_pad.pads) neutral_record(r);
}

void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_get_multitap_port(void) { return 0; }
int sio_pad_on_multitap(int) { return 0; }
void sio_set_multitap_analog(int on) { s_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return s_multitap_analog; }
