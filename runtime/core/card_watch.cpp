// The memory-card watches. The data-write watch remembers what armed it and
// examines no store; the read summary keeps the first 32 completed sector
// reads. Guest thread only.
#include "runtime/core/card_watch.h"

#include <string.h>

#include "runtime/core/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/dispatch.h"

namespace {
// Both watches share one static record, zero at start-up. Arming stores its arguments and raises a
// flag that nothing here lowers; sector reads append to a fixed array, which a reader copies out
// and a reset empties without disarming.
struct CardWatch {
  int armed;
  uint32_t byte, state, index, card;
  CardReadSummary reads[CARD_READ_SUMMARY_MAX];
  uint32_t read_count;
  uint64_t read_seq;
};
CardWatch s_watch;
}  // namespace

void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}

void card_data_writes_arm(uint32_t byte, uint32_t state, uint32_t index, uint32_t card) {
  s_watch.byte = byte;
  s_watch.state = state;
  s_watch.index = index;
  s_watch.card = card;
  s_watch.armed = 1;
}

int card_data_writes_armed(void) { return s_watch.armed; }

void card_read_summary_record(uint32_t card, uint32_t command, uint32_t sector, uint32_t checksum, uint32_t index,
                              const uint8_t* data) {
  // A full array drops later reads and read_seq stands still: after 40 reads the records hold seq
  // 0 to 31.
  if (s_watch.read_count >= CARD_READ_SUMMARY_MAX) return;
  CardReadSummary& r = s_watch.reads[s_watch.read_count++];
  // Clears what a use before the reset left; dest_ram is not set below and stays 0.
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
  // A non-null data must supply 16 bytes.
  if (data) memcpy(r.data, data, sizeof r.data);
}

uint32_t card_read_summary_get(CardReadSummary* out) {
  // Copies only the filled records; a null out just asks for the count.
  if (out) memcpy(out, s_watch.reads, sizeof(CardReadSummary) * s_watch.read_count);
  return s_watch.read_count;
}

void card_read_summary_reset(void) {
  s_watch.read_count = 0;
  s_watch.read_seq = 0;
}
