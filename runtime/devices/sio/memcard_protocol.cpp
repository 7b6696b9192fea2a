// The memory-card protocol: read (0x52), write (0x57) and identify (0x53)
// exchanges byte by byte, with the card's FLAG byte, the acknowledge pattern
// and the XOR checksums of the console's cards.
//
// The live record is the card being talked to; each card also has a context
// so that a command interrupted by a pad exchange can resume. Sector data
// comes from the card images (memcard.cpp); a written sector is flushed to
// its file at once. Every exchange is logged as a transaction record, and a
// hand-off audit records what happens around suspicious card traffic for
// diagnostics. Guest thread only.
#include <string.h>

#include "runtime/core/trace/card_watch.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_internal.h"

namespace psx_sio {

CardState g_card;
HandoffAudit g_handoff;

namespace {

constexpr uint64_t kPresentHoldCycles = 5644800;

// What one byte leads to. card_protocol_byte stores next only after card_step has returned; ack is
// false on the last byte of an exchange, for an absent card and for an unknown command.
struct Step {
  uint8_t reply;
  int32_t next;
  bool ack;
};

uint8_t xor_bytes(const uint8_t* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  return x;
}

// The end of a selection window: the exchange fields go, FLAG and buffer stay.
void idle_context(CardContext& c) {
  c.state = 0;
  c.command = 0;
  c.sector = 0;
  c.msb = c.lsb = 0;
  c.index = 0;
  c.result = 0;
}

// Copies the sector once, when its address is complete, so the bytes sent later come from this
// copy. The checksum covers the address too: sector 258 (msb 0x01, lsb 0x02) contributes 0x03.
void fill_read_buffer(CardContext& c, int card) {
  // A sector past the end still runs through the whole exchange, on 0xFF data; state 12 then ends
  // it with 0xFF instead of 0x47.
  if (c.sector < MEMCARD_SECTORS) memcard_read_sector(card, c.sector, c.buffer);
  else memset(c.buffer, 0xFF, sizeof c.buffer);
  c.index = 0;
  c.result = uint8_t(c.msb ^ c.lsb ^ xor_bytes(c.buffer, sizeof c.buffer));
}

void check_and_store(CardContext& c, uint8_t checksum, int card) {
  uint8_t expected = uint8_t(c.msb ^ c.lsb ^ xor_bytes(c.buffer, sizeof c.buffer));
  // The range is tested first, so a bad sector number answers 0xFF even when the checksum is wrong
  // too.
  if (c.sector >= MEMCARD_SECTORS) {
    c.result = 0xFF;
  } else if (checksum == expected) {
    memcard_write_sector(card, c.sector, c.buffer);
    // Only hands the sector to the writer thread; the 0x47 reply does not wait for the file.
    memcard_flush(card);
    c.result = 0x47;
  } else {
    c.result = 0x4E;
  }
}

// One byte in the state it arrives in.
Step card_step(uint8_t byte) {
  CardState& s = g_card;
  CardContext& c = s.live;
  switch (c.state) {
    case 0: {
      // The port alone picks the card: any port but 1 means card 0. An absent card stays in state
      // 0, so the next byte is a probe again.
      s.active = g_port.port == 1 ? 1 : 0;
      bool present = memcard_is_present(s.active) != 0;
      if (present) ++s.acked_probes;
      return {0xFF, present ? 1 : 0, present};
    }
    case 1:
      ++s.commands;
      c.command = byte;
      if (byte == 0x52) ++s.reads;
      if (byte == 0x52 || byte == 0x53 || byte == 0x57) return {c.flag, 2, true};
      return {0xFF, 0, false};
    case 2: return {0x5A, 3, true};
    case 3: return {0x5D, c.command == 0x53 ? 19 : 4, true};
    case 4:
      c.msb = byte;
      return {0x00, 5, true};
    case 5:
      c.lsb = byte;
      c.sector = uint16_t(c.msb << 8 | c.lsb);
      if (c.command == 0x52) {
        fill_read_buffer(c, s.active);
        return {0x00, 6, true};
      }
      c.index = 0;
      return {c.msb, 13, true};
    case 6: return {0x5C, 7, true};
    case 7: return {0x5D, 8, true};
    case 8: return {c.msb, 9, true};
    case 9:
      c.index = 0;
      return {c.lsb, 10, true};
    case 10: {
      uint8_t out = c.buffer[c.index & 127];
      ++c.index;
      // State 10 repeats until 128 bytes are out. With 10 bytes before them, the checksum and the
      // end byte, a whole read takes 140 bytes.
      return {out, c.index >= 128 ? 11 : 10, true};
    }
    case 11: return {c.result, 12, true};
    case 12: {
      ++s.reads_done;
      card_read_summary_record(uint32_t(s.active), c.command, c.sector, c.result, uint32_t(c.index), c.buffer);
      return {uint8_t(c.sector < MEMCARD_SECTORS ? 0x47 : 0xFF), 0, false};
    }
    // State 13 takes the first data byte and differs from 14 only in its reply, the echoed lsb.
    // c.state still holds the arrival state here.
    case 13:
    case 14:
      c.buffer[c.index & 127] = byte;
      ++c.index;
      return {uint8_t(c.state == 13 ? c.lsb : 0x00), c.index >= 128 ? 15 : 14, true};
    case 15:
      check_and_store(c, byte, s.active);
      return {0x00, 16, true};
    case 16: return {0x5C, 17, true};
    case 17: return {0x5D, 18, true};
    case 18:
      // Ends the 0x08 that card_reset_contexts set; later commands on this context are answered
      // with FLAG 0x00.
      c.flag = 0x00;
      return {c.result, 0, false};
    // The identify reply 04 00 00 80 reads as 0x0400 and 0x0080: 1,024 sectors of 128 bytes.
    case 19: return {0x04, 20, true};
    case 20: return {0x00, 21, true};
    case 21: return {0x00, 22, true};
    case 22: return {0x80, 0, false};
    default: return {0xFF, 0, false};
  }
}

// Runs after the state has moved on: before is the state the byte arrived in, live.state the one
// it led to.
void log_byte(uint8_t byte, uint8_t reply, int32_t before, bool acked_probe) {
  CardState& s = g_card;
  if (!s.txn_is_live) return;
  SioCardTxn& t = s.txn_live;
  if (t.bytes < 256) {
    t.tx[t.bytes] = byte;
    t.rx[t.bytes] = reply;
  }
  // Counting goes on past the 256 stored bytes and stops at 65,535 rather than wrap to 0.
  if (t.bytes < UINT16_MAX) ++t.bytes;
  t.seq_end = int32_t(g_port.seq);
  if (t.command == 0 && before == 1) t.command = byte;
  if (s.live.state >= 6) t.sector = int16_t(s.live.sector);
  if (acked_probe) ++t.acked_probes;
  // Only a return to state 0 from another state ends the transaction; an unanswered probe (0 to 0)
  // leaves it open.
  if (before == 0 || s.live.state != 0) return;
  uint32_t reason = (before == 12 || before == 18 || before == 22) ? SIO_CARD_END_COMPLETED
                    : before == 1                                  ? SIO_CARD_END_REJECTED
                                                                   : SIO_CARD_END_ABANDONED;
  bool abandoned_read = reason == SIO_CARD_END_ABANDONED && t.bytes == 3 && t.tx[0] == 0x81 && t.tx[1] == 0x52;
  card_txn_end(reason);
  if (abandoned_read) {
    g_handoff.armed = 1;
    handoff_record(SIO_HANDOFF_ARMED_BY_READ, 0x52);
  }
}

}  // namespace

// Drops a live transaction without counting it. The transaction count, the last finished record
// and the hand-off audit survive.
void card_reset_contexts() {
  CardState& s = g_card;
  s.live = CardContext{};
  s.live.flag = 0x08;
  s.active = 0;
  for (CardContext& c : s.ctx) {
    c = CardContext{};
    c.flag = 0x08;
  }
  s.probes = s.acked_probes = s.commands = s.reads = s.reads_done = s.max_state = 0;
  s.aborts = 0;
  s.abort_state = s.abort_ctrl = s.last_caller = 0;
  s.txn_is_live = 0;
  s.hold_running = 0;
}

void card_protocol_byte(uint8_t byte) {
  CardState& s = g_card;
  CardContext& c = s.live;
  int32_t before = c.state;
  if (uint32_t(before) > s.max_state && before >= 0) s.max_state = uint32_t(before);
  bool probe = before == 0;
  Step st = card_step(byte);
  c.state = st.next;
  g_port.rx_byte = st.reply;
  g_port.stat |= kStatTxReady | kStatRxReady | kStatTxDone;
  if (st.ack) g_port.stat |= kStatAck;
  log_byte(byte, st.reply, before, probe && st.ack);
}

// Files the live record under the active card, so it must run before another address byte changes
// active.
void card_save_live() { g_card.ctx[g_card.active] = g_card.live; }

// Leaves active as it is; a later card_save_live still files under that card.
void card_restore(int card) { g_card.live = g_card.ctx[card & 1]; }

// All three states must go to 0, since sio_card_protocol_active looks at each of them.
void card_idle_all() {
  g_card.live.state = 0;
  g_card.ctx[0].state = 0;
  g_card.ctx[1].state = 0;
}

void card_clear_contexts_keep_flag() {
  idle_context(g_card.ctx[0]);
  idle_context(g_card.ctx[1]);
  g_card.live.state = 0;
}

// Numbers start at 0, as the count rises only in card_txn_end. Starting over a live transaction
// discards it uncounted; sector -1 means none was reached.
void card_txn_start() {
  CardState& s = g_card;
  SioCardTxn& t = s.txn_live;
  t = SioCardTxn{};
  t.number = int32_t(s.txn_count);
  t.sector = -1;
  t.seq_start = t.seq_end = int32_t(g_port.seq);
  t.func_start = int32_t(g_debug_current_func_addr);
  t.card = uint8_t(g_port.port);
  s.txn_is_live = 1;
}

// Records the live state as it stands, so a caller cutting an exchange short must call this before
// idling the card.
void card_txn_end(uint32_t reason) {
  CardState& s = g_card;
  SioCardTxn& t = s.txn_live;
  t.end_state = uint8_t(s.live.state);
  t.end_reason = uint8_t(reason);
  t.func_end = int32_t(g_debug_current_func_addr);
  ++s.txn_count;
  s.txn_last = t;
  s.txn_is_live = 0;
}

void handoff_record(uint8_t kind, uint8_t byte) {
  HandoffAudit& h = g_handoff;
  SioCardHandoff& r = h.ring[h.head];
  r.kind_byte = uint16_t(kind | byte << 8);
  r.irq_mask = uint16_t(i_mask & 0x7FF);
  r.store_pc = g_debug_last_store_pc;
  r.function = g_debug_current_func_addr;
  r.control = g_port.ctrl;
  r.status = g_port.stat;
  r.card_state = uint32_t(g_card.live.state);
  r.cycle = psx_cycle_count;
  // head is the next slot to write, count the total ever recorded: after 300 records head is 44,
  // which is also the oldest entry.
  h.head = (h.head + 1) % 256;
  ++h.count;
}

// Once armed, the select bit no longer matters, and a data byte that happens to equal one of the
// four values is recorded too.
void handoff_note_tx(uint8_t byte, uint16_t control) {
  if (byte == 0x81 && (control & kCtrlSelect)) g_handoff.armed = 1;
  if (g_handoff.armed && (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57))
    handoff_record(SIO_HANDOFF_COMMAND_BYTE, byte);
}

}  // namespace psx_sio

using namespace psx_sio;

int sio_card_protocol_active(void) {
  return g_card.live.state != 0 || g_card.ctx[0].state != 0 || g_card.ctx[1].state != 0;
}

// Each change of the transfer number restarts the wait. A hold begun at cycle 1,000 lasts through
// cycle 5,645,799; after that a stalled exchange no longer blocks presentation until another step
// happens.
int sio_hold_present_for_card(void) {
  CardState& s = g_card;
  if (!sio_card_protocol_active()) {
    s.hold_running = 0;
    return 0;
  }
  uint64_t now = psx_cycle_count;
  if (s.hold_running && s.hold_seq == g_port.seq) return now - s.hold_start < kPresentHoldCycles ? 1 : 0;
  s.hold_running = 1;
  s.hold_seq = g_port.seq;
  s.hold_start = now;
  return 1;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  if (!g_handoff.armed) return;
  // Only a change of bit 7 is recorded: 0x80 to 0x81 records nothing.
  if ((old_mask & 0x80) && !(new_mask & 0x80)) handoff_record(SIO_HANDOFF_IRQ_MASKED, 0);
  else if (!(old_mask & 0x80) && (new_mask & 0x80)) handoff_record(SIO_HANDOFF_IRQ_UNMASKED, 0);
}

int sio_card_handoff_armed(void) { return g_handoff.armed; }
// Must equal the modulus handoff_record wraps head with.
uint32_t sio_card_handoff_cap(void) { return 256; }

const SioCardHandoff* sio_get_card_handoff(uint32_t* out_head, uint32_t* out_count) {
  if (out_head) *out_head = g_handoff.head;
  if (out_count) *out_count = g_handoff.count;
  return g_handoff.ring;
}

// Only the last finished record is kept, hence head 0. The next card_txn_end overwrites what the
// pointer shows.
uint32_t sio_get_card_txns(const SioCardTxn** out_record, uint32_t* out_head, int32_t* out_live) {
  if (out_record) *out_record = &g_card.txn_last;
  if (out_head) *out_head = 0;
  if (out_live) *out_live = g_card.txn_is_live;
  return g_card.txn_count;
}

const SioCardTxn* sio_get_card_txn_live(void) { return g_card.txn_is_live ? &g_card.txn_live : nullptr; }
