// The memory-card watches (see card_watch.h).
#include "runtime/core/trace/card_watch.h"

#include <string.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"

namespace {
// Holds the state of both recorders. Arming stores the expected byte with its card context and
// turns on the bus's store observer; the first store that matches goes into the ring and disarms
// the watch, so one arming yields at most one record. The read summaries stop when full, while the
// ring overwrites its oldest entry.
struct CardWatch {
  int armed;
  uint32_t byte, state, index, card;
  CardReadSummary reads[CARD_READ_SUMMARY_MAX];
  uint32_t read_count;
  uint64_t read_seq;
  CardDataWrite ring[CARD_DATA_WRITES_MAX];
  uint64_t write_seq;
  uint32_t write_next;
};
CardWatch s_watch;
}  // namespace

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
  // Only the low 8 bits count: a word store of 0x12345641 matches byte 0x41. A store that differs
  // leaves the watch armed.
  if (!s_watch.armed || (value & 0xFF) != (s_watch.byte & 0xFF)) return 0;
  CardDataWrite& r = s_watch.ring[s_watch.write_next];
  r.seq = s_watch.write_seq++;
  r.cycle = psx_get_cycle_count();
  r.address = address;
  r.last_store_pc = g_debug_last_store_pc;
  r.current_func = g_debug_current_func_addr;
  r.value = value;
  r.card_state = uint16_t(s_watch.state);
  r.card_index = uint8_t(s_watch.index);
  r.width = uint8_t(width);
  r.slot = uint8_t(s_watch.card);
  s_watch.write_next = (s_watch.write_next + 1) % CARD_DATA_WRITES_MAX;
  s_watch.armed = 0;
  memory_set_store_observer(MEMORY_OBSERVE_CARD_WATCH, 0);
  return 1;
}

uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* seq, uint32_t* next) {
  if (ring) *ring = s_watch.ring;
  if (seq) *seq = s_watch.write_seq;
  if (next) *next = s_watch.write_next;
  // After 5,000 records the result is 4,096 and next is 904, which is then the oldest entry.
  return s_watch.write_seq < CARD_DATA_WRITES_MAX ? uint32_t(s_watch.write_seq) : CARD_DATA_WRITES_MAX;
}

// Old records stay in the ring, but the zero count hides them.
void card_data_writes_reset(void) {
  s_watch.write_seq = 0;
  s_watch.write_next = 0;
  s_watch.armed = 0;
  memory_set_store_observer(MEMORY_OBSERVE_CARD_WATCH, 0);
}

// Arming again before a match replaces the pending byte, which then goes unrecorded.
void card_data_writes_arm(uint32_t byte, uint32_t state, uint32_t index, uint32_t card) {
  s_watch.byte = byte;
  s_watch.state = state;
  s_watch.index = index;
  s_watch.card = card;
  s_watch.armed = 1;
  memory_set_store_observer(MEMORY_OBSERVE_CARD_WATCH, 1);
}

int card_data_writes_armed(void) { return s_watch.armed; }

void card_read_summary_record(uint32_t card, uint32_t command, uint32_t sector, uint32_t checksum, uint32_t index,
                              const uint8_t* data) {
  if (s_watch.read_count >= CARD_READ_SUMMARY_MAX) return;
  CardReadSummary& r = s_watch.reads[s_watch.read_count++];
  // Clears what a record from before a reset left behind; dest_ram stays 0 until
  // card_read_summary_set_dest fills it.
  r = CardReadSummary{};
  r.seq = s_watch.read_seq++;
  r.cycle = psx_get_cycle_count();
  r.current_func = g_debug_current_func_addr;
  r.last_store_pc = g_debug_last_store_pc;
  r.slot = uint8_t(card);
  r.cmd = uint8_t(command);
  r.sector = uint16_t(sector);
  r.checksum = uint8_t(checksum);
  r.data_idx = uint8_t(index);
  // data must hold at least 16 bytes; null leaves zeros.
  if (data) memcpy(r.data, data, sizeof r.data);
}

uint32_t card_read_summary_get(CardReadSummary* out) {
  // Entries of out past read_count are left untouched.
  if (out) memcpy(out, s_watch.reads, sizeof(CardReadSummary) * s_watch.read_count);
  return s_watch.read_count;
}

void card_read_summary_set_dest(uint32_t destination) {
  if (s_watch.read_count) s_watch.reads[s_watch.read_count - 1].dest_ram = destination;
}

void card_read_summary_reset(void) {
  s_watch.read_count = 0;
  s_watch.read_seq = 0;
}
