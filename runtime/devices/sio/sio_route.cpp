// Routing of a completed byte to the device the selection names.
//
// The first byte of a selection window is an address: 0x01 selects the pad,
// 0x81 probes the memory card of the selected port. A card command that a
// pad exchange interrupts keeps its state in the card's context and resumes
// with the next non-pad byte for that card. A byte no device answers reads
// back 0xFF without ACK. The engine (byte completion) and the pad-synchronous
// transmit both come here; every routed byte advances the sequence number.
#include "runtime/core/cpu/dispatch.h"
#include "runtime/devices/sio/sio_internal.h"

namespace psx_sio {
namespace {

void no_answer() {
  g_port.stat |= kStatTxReady | kStatTxDone;
  g_card.live.state = 0;
  g_port.rx_byte = 0xFF;
}

void select_pad(uint8_t byte) {
  if (g_card.live.state != 0) {
    card_save_live();
    g_card.live.state = 0;
  }
  g_port.selection = kSelPad;
  pad_protocol_byte(byte);
}

// Returns 1 when the byte counted a card abort.
uint8_t route_unselected(uint8_t byte) {
  PortState& p = g_port;
  CardState& c = g_card;
  p.port = (p.ctrl & kCtrlPort) ? 1 : 0;
  if (byte == 0x01) {
    select_pad(byte);
    return 0;
  }
  card_restore(p.port);
  if (byte == 0x81) {
    uint8_t abort = 0;
    bool was_idle = c.live.state == 0;
    if (!was_idle) {
      ++c.aborts;
      c.abort_state = uint32_t(c.live.state);
      c.abort_ctrl = p.ctrl;
      abort = 1;
      if (c.txn_is_live) card_txn_end(SIO_CARD_END_NEW_PROBE);
    }
    ++c.probes;
    c.live.state = 0;
    p.selection = kSelCard;
    c.active = p.port;
    c.last_caller = g_debug_current_func_addr;
    if (!(c.txn_is_live && was_idle)) card_txn_start();
    card_protocol_byte(byte);
    return abort;
  }
  if (c.live.state != 0 && p.port == c.active) {
    p.selection = kSelCard;
    if (!c.txn_is_live) card_txn_start();
    card_protocol_byte(byte);
    return 0;
  }
  if (c.live.state != 0 && c.txn_is_live) card_txn_end(SIO_CARD_END_OTHER_PORT);
  no_answer();
  return 0;
}

}  // namespace

void route_byte(uint8_t byte) {
  PortState& p = g_port;
  uint32_t sel_before = p.selection;
  uint32_t card_before = uint32_t(g_card.live.state);
  uint8_t abort = 0;
  switch (p.selection) {
    case kSelNone:
      abort = route_unselected(byte);
      break;
    case kSelPad:
      pad_protocol_byte(byte);
      break;
    case kSelCard:
      if (g_card.live.state != 0) {
        card_protocol_byte(byte);
      } else if (byte == 0x81) {
        if (!g_card.txn_is_live) card_txn_start();
        card_protocol_byte(byte);
      } else {
        p.selection = kSelNone;
        p.port = (p.ctrl & kCtrlPort) ? 1 : 0;
        if (byte == 0x01) select_pad(byte);
        else {
          p.stat |= kStatTxReady | kStatTxDone;
          p.rx_byte = 0xFF;
        }
      }
      break;
    default:
      no_answer();
      break;
  }
  note_last_byte(byte, sel_before, card_before, abort);
  ++p.seq;
}

}  // namespace psx_sio
