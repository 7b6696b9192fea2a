// The DMA controller's module state and the calls its files make to each
// other: registers and interrupts (dma_registers.cpp), channel starts,
// pacing and the device clock (dma_transfer.cpp), the GPU linked-list walk
// (dma_gpu_list.cpp), GPU block and burst transfers (dma_gpu_block.cpp) and
// their native-render roads (dma_gpu_native.cpp), the savestate section
// (dma_state.cpp) and the diagnostics (dma_diag.cpp).
//
// Invariants: a stream record or the walk is active only while its channel
// runs; a completion timer is armed only for a channel that has moved its
// words and waits to complete. Internal calls trust their callers.
#pragma once

#include <stdint.h>

#include "runtime/devices/dma/dma.h"

namespace dma {

constexpr uint32_t kChcrFromRam = 1u << 0;
constexpr uint32_t kChcrStepBack = 1u << 1;
constexpr uint32_t kChcrBusy = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMaster = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7Fu << 24;
constexpr uint32_t kDicrStored = 0x7FFF807Fu;  // bits 7..14 and 31 are never stored

// Cycles per word: MDEC out is paced at 14; MDEC in, CD-ROM and the GPU at
// 1; SPU transfers complete 48 cycles per word after they ran.
constexpr uint32_t kMdecOutCycles = 14;
constexpr uint32_t kSpuCycles = 48;

struct ChannelRegs {
  uint32_t madr, bcr, chcr;
};

// A paced transfer of channel 0, 1 or 3.
struct Stream {
  uint8_t active, started;
  uint32_t total, remaining, acc, start;
};

struct CompletionTimer {
  uint8_t active;
  uint32_t words, cycles;
};

// Stream slots: channel 0, channel 1, channel 3.
constexpr int kStreamMdecIn = 0, kStreamMdecOut = 1, kStreamCdrom = 2;

struct State {
  ChannelRegs ch[DMA_CHANNELS];
  uint32_t dpcr, dicr;
  Stream stream[3];
  // Channel 1's RAM provenance event and the MDEC output depth it captured;
  // not saved: a load leaves out_captured clear and the next advance
  // captures them again.
  uint64_t out_event;
  uint32_t out_depth;
  uint8_t out_captured;
  DmaGpuLinkedListWalk walk;
  CompletionTimer timer[DMA_CHANNELS];
};
extern State g_dma;
// The guest PC of the store that last started each channel (process-wide).
extern uint32_t g_initiator[DMA_CHANNELS];

inline bool channel_enabled(int n) { return (g_dma.dpcr >> (4 * n + 3)) & 1; }
inline bool channel_busy(int n) { return (g_dma.ch[n].chcr & kChcrBusy) != 0; }
inline bool runnable(int n) { return channel_busy(n) && channel_enabled(n); }
inline uint32_t sync_mode(uint32_t chcr) { return (chcr >> 9) & 3; }
inline uint32_t step_of(uint32_t chcr) { return (chcr & kChcrStepBack) ? 0xFFFFFFFCu : 4u; }
inline uint32_t dicr_read_value(uint32_t dicr) {
  bool line = (dicr & kDicrForce) || ((dicr & kDicrMaster) && (dicr & kDicrFlags));
  return (dicr & kDicrStored) | (uint32_t(line) << 31);
}
inline uint32_t sat_add(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

// Sets the exported execution context to channel n (madr: the address the
// transfer is at) and gives back the previous one.
struct ExecContext {
  int32_t ch;
  uint32_t madr, bcr, initiator;
};
ExecContext exec_enter(int n, uint32_t madr);
void exec_leave(const ExecContext& saved);

// dma_registers.cpp
void complete(int n);

// dma_transfer.cpp
void start_channel(int n);
void stop_channel(int n);
void arm_timer(int n, uint32_t words, uint32_t cycles);
uint32_t word_count(int n);

// dma_gpu_list.cpp: channel 2's list from RAM.
void gpu_list_start();
void gpu_list_stop();
void gpu_list_advance(uint32_t cycles);
// dma_gpu_block.cpp: the words moved (MADR is left after the last).
uint32_t gpu_block(uint32_t start, uint32_t count, uint32_t step);
uint32_t gpu_burst(uint32_t start, uint32_t count, uint32_t step);
uint32_t gpu_to_ram(uint32_t start, uint32_t count, uint32_t step);

// dma_gpu_native.cpp: the native render stream's roads. Each is reached only
// while guest_render_native_stream_enabled(); the transaction offer only
// with staged draws pending.
void native_list_begin();
void native_list_word(uint32_t address, uint32_t word, uint32_t node);
uint32_t native_run(uint32_t kind, uint32_t start, uint32_t count, uint32_t step);
// 1 when the transaction builder took the block (MADR is then set).
int transaction_offer(uint32_t start, uint32_t count);

// dma_diag.cpp
void diag_reset();
void trace_channel(uint32_t kind, int n, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before);
void trace_dicr_write(uint32_t value, uint32_t lanes, uint32_t dicr_before, uint32_t i_stat_before);
void note_chcr_poll();
void ot_list_begin(uint32_t address, int native);
void ot_list_restart();
void ot_node(uint32_t node, uint32_t next, uint32_t words, uint32_t visited);
void ot_list_end(uint32_t steps, int truncated);
void ot_list_cancel(uint32_t nodes, uint32_t steps);
void cdrom_history_open();
void cdrom_history_word(uint32_t word);
void cdrom_history_close(int completed);
void cd_log_append(int32_t lba, uint32_t address, uint32_t length);

}  // namespace dma
