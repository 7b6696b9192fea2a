// DMA diagnostics: the trace ring of starts, completions and DICR writes;
// the ordering-table list trace, the record of the latest node and the GPU
// list statistics; the CD-ROM DMA history (one record per channel-3
// transfer) and the CD-ROM DMA log of completed upward transfers.
//
// Rings hold record n in slot n % capacity. dma_init clears the trace ring,
// the list and node traces and the history; the list statistics and the
// log live for the process. Guest thread only.
#include <string.h>

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/dma/dma_internal.h"

// The host frame counter (the host defines it).
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace dma {
namespace {

// The slot keeps no sequence number, so a reader can only judge from log_total whether an entry is
// still held.
struct CdLogEntry {
  int32_t lba;
  uint32_t address;
  uint32_t length;
};

// Cleared by dma_init.
struct Traces {
  DmaTraceRecord trace[DMA_TRACE_RECORDS];
  uint64_t trace_count;
  DmaOtListRecord lists[DMA_OT_LISTS];
  uint64_t list_count;
  uint64_t current_list;  // sequence number of the list being walked
  DmaOtNodeRecord node;
  uint64_t node_count;
  DmaCdromHistoryRecord history[DMA_CDROM_HISTORY];
  uint64_t history_count;
  // The record being filled; it enters the history ring only when cdrom_history_close copies it
  // there.
  DmaCdromHistoryRecord open;
  uint8_t open_active;
};
Traces s_traces;

// Kept for the process.
struct Lifetime {
  DmaGpuOtStats stats;
  uint64_t list_start_cycle;
  uint32_t list_polls;  // CHCR reads during the current list
  CdLogEntry log[DMA_CDROM_LOG];
  uint64_t log_total;
};
Lifetime s_life;

// The symbol is weak, so its address is null when the host does not define it, and the frame then
// reads 0. Only the low 32 bits of the counter are kept.
uint32_t frame() { return &s_frame_count ? uint32_t(s_frame_count) : 0; }

// Claims the next slot and fills what is common to both trace kinds; the caller adds the rest.
DmaTraceRecord& next_trace() {
  DmaTraceRecord& r = s_traces.trace[s_traces.trace_count % DMA_TRACE_RECORDS];
  // A reused slot still holds a record from the previous lap, so clearing it makes the fields a
  // kind does not set read 0.
  r = DmaTraceRecord{};
  r.sequence = s_traces.trace_count++;
  r.frame = frame();
  r.dpcr = g_dma.dpcr;
  r.function = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  return r;
}

// The current list's record while its slot still holds it.
DmaOtListRecord* current_list() {
  DmaOtListRecord& r = s_traces.lists[s_traces.current_list % DMA_OT_LISTS];
  // A cleared slot has sequence 0, which would match a current_list of 0; the list_count test
  // tells an empty ring from list 0.
  return s_traces.list_count && r.sequence == s_traces.current_list ? &r : nullptr;
}

// Saturates instead of wrapping: 0x100000000 elapsed cycles are reported as 0xFFFFFFFF.
uint32_t list_cycles() {
  uint64_t c = psx_get_cycle_count() - s_life.list_start_cycle;
  return c > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(c);
}

}  // namespace

// The records are static storage, zero until the first DMA is traced: the
// first reset (the first dma_init) has nothing to clear.
static bool s_traces_zero = true;

void diag_reset() {
  // This also zeroes open_active, so a CD-ROM record still open is dropped without entering the
  // history.
  if (!s_traces_zero) memset(&s_traces, 0, sizeof s_traces);
  s_traces_zero = false;
}

// Call it after the DMA event has taken effect: the caller passes the earlier DICR and I_STAT,
// while the later ones and the channel registers are read here.
void trace_channel(uint32_t kind, int n, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before) {
  DmaTraceRecord& r = next_trace();
  const ChannelRegs& c = g_dma.ch[n];
  r.kind = kind;
  r.channel = uint32_t(n);
  r.words = words;
  r.madr = c.madr;
  r.bcr = c.bcr;
  r.chcr = c.chcr;
  r.dicr_before = dicr_before;
  r.dicr_after = dicr_read_value(g_dma.dicr);
  r.i_stat_before = i_stat_before;
  r.i_stat_after = i_stat;
}

void trace_dicr_write(uint32_t value, uint32_t lanes, uint32_t dicr_before, uint32_t i_stat_before) {
  DmaTraceRecord& r = next_trace();
  r.kind = DMA_TRACE_DICR_WRITE;
  // A DICR write belongs to no channel, and 0 would read as channel 0.
  r.channel = 0xFFFFFFFFu;
  r.address = 0x1F8010F4u;
  r.value = value;
  r.lanes = lanes;
  r.dicr_before = dicr_before;
  r.dicr_after = dicr_read_value(g_dma.dicr);
  r.i_stat_before = i_stat_before;
  r.i_stat_after = i_stat;
}

void note_chcr_poll() {
  ++s_life.stats.chcr_reads;
  if (g_dma.walk.active) {
    ++s_life.stats.chcr_reads_walking;
    // Restarted by ot_list_begin and reported only if the list is cancelled.
    ++s_life.list_polls;
  }
}

// Opens the record that ot_node and ot_list_end later update through current_list, and sets the
// start cycle from which both ending and cancelling measure.
void ot_list_begin(uint32_t address, int native) {
  const uint64_t seq = s_traces.list_count++;
  DmaOtListRecord& r = s_traces.lists[seq % DMA_OT_LISTS];
  r = DmaOtListRecord{};
  r.sequence = seq;
  r.frame = frame();
  r.address = address;
  // Node numbers run on across lists: if 120 nodes were traced before, this list's first node is
  // number 120.
  r.first_node = s_traces.node_count;
  r.function = g_debug_current_func_addr;
  r.store_pc = g_debug_last_store_pc;
  r.return_address = debug_guest_ra();
  r.native = uint32_t(native);
  s_traces.current_list = seq;
  ++s_life.stats.lists_started;
  s_life.list_polls = 0;
  s_life.list_start_cycle = psx_get_cycle_count();
}

// A start while a walk is active is only counted; the walk goes on under its existing record.
void ot_list_restart() { ++s_life.stats.restarts; }

// Runs once per header read, empty nodes included. The visited count passed in already includes
// this node.
void ot_node(uint32_t node, uint32_t next, uint32_t words, uint32_t visited) {
  s_traces.node = DmaOtNodeRecord{s_traces.node_count++, s_traces.current_list, frame(), node, next, words, visited, 0};
  // The count stops at 0xFFFFFFFF instead of wrapping to 0.
  if (DmaOtListRecord* r = current_list())
    if (r->nodes != 0xFFFFFFFFu) ++r->nodes;
}

// Relies on the walk still holding its visited count, which finishing a walk leaves in place.
// Steps count headers and words: three nodes of four words each give 3 nodes and 15 steps.
void ot_list_end(uint32_t steps, int truncated) {
  DmaGpuOtStats& st = s_life.stats;
  ++st.lists_ended;
  st.last_nodes = g_dma.walk.visited;
  st.last_steps = steps;
  st.last_cycles = psx_get_cycle_count() - s_life.list_start_cycle;
  if (st.last_nodes > st.max_nodes) st.max_nodes = st.last_nodes;
  if (st.last_steps > st.max_steps) st.max_steps = st.last_steps;
  if (st.last_cycles > st.max_cycles) st.max_cycles = st.last_cycles;
  // If the list trace was cleared during the walk there is no record to complete, and only the
  // statistics are updated.
  if (DmaOtListRecord* r = current_list()) {
    r->steps = steps;
    r->truncated = uint32_t(truncated);
  }
}

// Must run before the walk is zeroed, since its counts come from there. The list's own record is
// left as it is, without a step count.
void ot_list_cancel(uint32_t nodes, uint32_t steps) {
  DmaGpuOtStats& st = s_life.stats;
  ++st.lists_cancelled;
  st.cancelled[st.cancelled_count++ % DMA_GPU_CANCELLED_RING] =
      DmaGpuCancelledList{g_debug_last_store_pc, g_dma.ch[2].chcr, nodes, steps, list_cycles(), s_life.list_polls};
}

// Needs the stream's start and total already set, because they are copied here.
void cdrom_history_open() {
  // Only one record can be open. The earlier one is filed as not completed first, which also
  // advances history_count before the new record takes its number.
  if (s_traces.open_active) cdrom_history_close(0);
  CdromDebugSnapshot cd;
  cdrom_debug_snapshot(&cd);
  const Stream& s = g_dma.stream[kStreamCdrom];
  const ChannelRegs& c = g_dma.ch[3];
  DmaCdromHistoryRecord& h = s_traces.open;
  h = DmaCdromHistoryRecord{};
  h.sequence = s_traces.history_count;
  h.frame_open = frame();
  h.start = s.start;
  h.total_words = s.total;
  h.bcr = c.bcr;
  h.chcr = c.chcr;
  h.dpcr = g_dma.dpcr;
  h.dicr_open = dicr_read_value(g_dma.dicr);
  h.i_stat_open = i_stat;
  h.function = g_debug_current_func_addr;
  h.store_pc = g_debug_last_store_pc;
  h.delivered_lba = cd.delivered_lba;
  h.sector_length = uint32_t(cd.buffer_len > 0 ? cd.buffer_len : cd.last_size);
  h.buffer_pos = uint32_t(cd.buffer_pos);
  // Only the low byte of the raw mode counts: 0x120 gives 0x20, while 0x100 has a zero low byte
  // and falls back to cd.mode.
  h.sector_mode = (cd.last_mode_raw & 0xFF) ? uint8_t(cd.last_mode_raw) : cd.mode;
  h.data_available = uint8_t(cd.data_available != 0);
  s_traces.open_active = 1;
}

void cdrom_history_word(uint32_t word) {
  if (!s_traces.open_active) return;
  DmaCdromHistoryRecord& h = s_traces.open;
  if (h.words_written < 16) h.first_words[h.words_written] = word;
  // Used as a ring while the transfer runs; closing the record puts it in order.
  h.last_words[h.words_written % 16] = word;
  ++h.words_written;
}

void cdrom_history_close(int completed) {
  if (!s_traces.open_active) return;
  CdromDebugSnapshot cd;
  cdrom_debug_snapshot(&cd);
  DmaCdromHistoryRecord& h = s_traces.open;
  h.frame_close = frame();
  h.close_address = g_dma.ch[3].madr;
  h.dicr_close = dicr_read_value(g_dma.dicr);
  h.i_stat_close = i_stat;
  h.close_buffer_pos = uint32_t(cd.buffer_pos);
  h.close_data_available = uint8_t(cd.data_available != 0);
  h.close_kind = uint8_t(completed != 0);
  const uint32_t n = h.words_written < 16 ? h.words_written : 16;
  // With 16 words or fewer both arrays hold the same words, already in order.
  h.first_count = h.last_count = uint8_t(n);
  if (h.words_written > 16) {  // the last words oldest first
    uint32_t ring[16];
    memcpy(ring, h.last_words, sizeof ring);
    // After 18 words, words 16 and 17 sit in slots 0 and 1, and the oldest kept, word 2, is in
    // slot 18 % 16 = 2, where the copy begins. The separate ring copy keeps the source intact
    // while last_words is rewritten.
    for (uint32_t i = 0; i < 16; ++i) h.last_words[i] = ring[(h.words_written + i) % 16];
  }
  s_traces.history[h.sequence % DMA_CDROM_HISTORY] = h;
  ++s_traces.history_count;
  s_traces.open_active = 0;
}

void cd_log_append(int32_t lba, uint32_t address, uint32_t length) {
  s_life.log[s_life.log_total++ % DMA_CDROM_LOG] = CdLogEntry{lba, address, length};
}

}  // namespace dma

using namespace dma;

// Returns the live ring, which later traces overwrite. The count is the number traced since the
// last clear and can exceed the capacity; the oldest record is then in slot count %
// DMA_TRACE_RECORDS.
const DmaTraceRecord* dma_debug_get_trace(uint64_t* count) {
  if (count) *count = s_traces.trace_count;
  return s_traces.trace;
}

void dma_debug_clear_trace(void) {
  memset(s_traces.trace, 0, sizeof s_traces.trace);
  s_traces.trace_count = 0;
}

void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out) {
  if (!out) return;
  *out = s_life.stats;
  // These two are read live, over whatever the stored statistics hold.
  out->walk_active = g_dma.walk.active;
  out->initiator_pc = g_initiator[2];
}

uint64_t dma_debug_get_ot_list_total(void) { return s_traces.list_count; }
uint64_t dma_debug_get_ot_node_total(void) { return s_traces.node_count; }

int dma_debug_get_ot_list(uint64_t sequence, DmaOtListRecord* out) {
  // The range test comes first so that the subtraction cannot wrap. With capacity N and N + 3
  // lists begun, sequences 3 to N + 2 are served.
  if (!out || sequence >= s_traces.list_count || s_traces.list_count - sequence > DMA_OT_LISTS) return 0;
  const DmaOtListRecord& r = s_traces.lists[sequence % DMA_OT_LISTS];
  if (r.sequence != sequence) return 0;
  *out = r;
  return 1;
}

int dma_debug_get_ot_node(uint64_t sequence, DmaOtNodeRecord* out) {
  // Only the latest node is kept. Without the zero test, node_count - 1 would wrap and match the
  // largest sequence.
  if (!out || !s_traces.node_count || sequence != s_traces.node_count - 1) return 0;
  *out = s_traces.node;
  return 1;
}

// Numbering restarts at 0. A list being walked loses its record, so its remaining nodes add to the
// node count but to no list.
void dma_debug_clear_ot_trace(void) {
  memset(s_traces.lists, 0, sizeof s_traces.lists);
  s_traces.list_count = 0;
  s_traces.node = DmaOtNodeRecord{};
  s_traces.node_count = 0;
}

// Returns the live ring; a transfer still open does not appear in it or in the count.
const DmaCdromHistoryRecord* dma_debug_get_cdrom_history(uint64_t* count) {
  if (count) *count = s_traces.history_count;
  return s_traces.history;
}

void dma_debug_clear_cdrom_history(void) {
  memset(s_traces.history, 0, sizeof s_traces.history);
  s_traces.history_count = 0;
  s_traces.open = DmaCdromHistoryRecord{};
  // The rest of a transfer in progress is then ignored, so it cannot be filed under a number from
  // before the clear.
  s_traces.open_active = 0;
}

uint64_t cd_dma_log_get_total(void) { return s_life.log_total; }

// There is no status result: a sequence not yet logged or already overwritten gives LBA -1 with
// address and length 0. Each output pointer may be null.
void cd_dma_log_get_entry(uint64_t sequence, int32_t* lba, uint32_t* address, uint32_t* length) {
  CdLogEntry e = {-1, 0, 0};
  if (sequence < s_life.log_total && s_life.log_total - sequence <= DMA_CDROM_LOG)
    e = s_life.log[sequence % DMA_CDROM_LOG];
  if (lba) *lba = e.lba;
  if (address) *address = e.address;
  if (length) *length = e.length;
}

void dma_debug_get_state(DmaDebugState* out) {
  if (!out) return;
  out->dpcr = g_dma.dpcr;
  out->dicr = dicr_read_value(g_dma.dicr);
  // Channels marked -1 have no stream and report the list walk or the completion timer instead.
  static const int kStreamOf[DMA_CHANNELS] = {kStreamMdecIn, kStreamMdecOut, -1, kStreamCdrom, -1, -1, -1};
  for (int n = 0; n < DMA_CHANNELS; ++n) {
    DmaDebugChannel& d = out->channel[n];
    const ChannelRegs& c = g_dma.ch[n];
    d.madr = c.madr;
    d.bcr = c.bcr;
    d.chcr = c.chcr;
    const Stream* s = kStreamOf[n] >= 0 ? &g_dma.stream[kStreamOf[n]] : nullptr;
    const DmaGpuLinkedListWalk& w = g_dma.walk;
    const CompletionTimer& t = g_dma.timer[n];
    // What value0 and value1 mean depends on the source chosen: an active stream first, then
    // channel 2's walk, then the timer.
    if (s && s->active) {
      d.busy = 1;
      d.value0 = s->remaining;
      d.value1 = s->acc;
    } else if (n == 2 && w.active) {
      d.busy = 1;
      // Words left in the current node: 5 words with 2 already stepped through give 3.
      d.value0 = w.count - w.index;
      d.value1 = w.wait;
    } else {
      // The timer's words and cycles are copied even when it is inactive, so read them together
      // with busy.
      d.busy = t.active;
      d.value0 = t.words;
      d.value1 = t.cycles;
    }
  }
}
