// The DMA controller as the memory bus, the device clock, the CD-ROM drive,
// the savestate writer and the debug server reach it.
//
// Seven channels (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM, 4 SPU, 5 PIO,
// 6 ordering-table clear), each with MADR, BCR and CHCR, plus the control
// register DPCR and the interrupt register DICR at 0x1F801080..0x1F8010FF.
// A CHCR store with bit 24 set starts a channel (when DPCR enables it);
// MDEC and CD-ROM transfers are paced by guest cycles through dma_advance,
// the GPU linked list is walked one cycle per header and per packet word,
// and GPU block, SPU, PIO and OTC transfers move their words inside the
// start and complete at once or after a completion timer. A completion
// sets the channel's DICR flag (when enabled) and raises interrupt 3 on
// the rising edge of DICR bit 31.
//
// Every address the controller uses is masked with the RAM word mask, so
// transfers wrap inside RAM; the linked-list walk resolves its addresses
// through the mod GPU-DMA memory instead. Guest thread only; no locks.
//
// Valid C and C++: compiled shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define DMA_CHANNELS 7
#define DMA_IRQ_LINE 3
#define DMA_SNAPSHOT_BYTES 253u  // savestate section 12
#define DMA_SECTION_ID 12
#define DMA_DPCR_RESET 0x07654321u
#define DMA_LIST_END 0xFFFFFFu        // next pointer that ends a linked list
#define DMA_GPU_LIST_NODE_LIMIT 0x40000u

// The execution context the memory bus reads to attribute the stores a
// transfer makes: depth above 0 while DMA code runs (inside dma_advance and
// inside a channel start), the channel being executed (-1 none) with its
// registers, and the guest PC of the store that started that channel.
PSX_DATA int32_t g_dma_exec_depth;
PSX_DATA int32_t g_dma_cur_ch;
PSX_DATA uint32_t g_dma_cur_madr;
PSX_DATA uint32_t g_dma_cur_bcr;
PSX_DATA uint32_t g_dma_initiator_pc;

// ---- Life cycle, registers and time.

// Clears the channel registers, transfers, the walk, the completion timers
// and DICR, sets DPCR to its reset value and clears the trace ring, the
// ordering-table traces and the CD-ROM history. The GPU list statistics,
// the CD-ROM DMA log and the initiator PCs live for the process.
PSX_API void dma_init(void);
// Registers by guest physical address (word aligned); addresses of the
// range without a register read 0.
PSX_API uint32_t dma_read(uint32_t address);
PSX_API void dma_write(uint32_t address, uint32_t value);
// A byte or halfword store: value shifted into its lanes, mask of the lanes.
PSX_API void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);
// Runs the paced transfers, the linked-list walk and the completion timers
// forward by that many guest cycles (0 does nothing).
PSX_API void dma_advance(uint32_t cycles);
// Cycles to the next DMA completion; 0xFFFFFFFF when mask lacks bit 3 or
// nothing runs. The deliverable form counts only channels whose completion
// DICR would flag (master enable and the channel's enable set).
PSX_API uint32_t dma_cycles_to_irq(uint32_t mask);
PSX_API uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
// Cycles until the controller itself has work (1 when a paced channel can
// move a word now); 0xFFFFFFFF when nothing is pending.
PSX_API uint32_t dma_cycles_to_internal_event(void);
// The same without the linked-list walk's steps: the work that another
// device can see (a paced channel moving a word between RAM and the MDEC or
// the CD-ROM, a completion timer). A walk's steps change only the walk and
// the GPU, which no other device reads while a service runs, and the walk's
// advance gives the same result however its time is split: inside one
// service it is given its cycles without a step per word.
PSX_API uint32_t dma_cycles_to_shared_event(void);
// 1 while channel 3 streams from the CD-ROM into RAM.
PSX_API int dma_cdrom_transfer_active(void);
PSX_API uint32_t dma_get_dicr(void);  // as a read returns it
PSX_API uint32_t dma_get_dpcr(void);

// ---- The linked-list walk engine (channel 2 installs the GPU's operations).

typedef struct DmaGpuLinkedListWalk {
  uint8_t active;
  uint8_t phase;      // 1 read a header, 2 begin a node's words, 3 deliver words
  uint8_t deliver;    // the current node's words go to the consumer
  uint8_t truncated;  // the walk ended at the node limit
  uint32_t start;     // list address
  uint32_t current;   // current node address
  uint32_t previous;  // previous node address (not saved)
  uint32_t next;      // next pointer of the current node (24 bits)
  uint32_t count;     // words of the current node
  uint32_t index;     // word index within the node
  uint32_t wait;      // cycles owed before the next step
  uint32_t visited;   // nodes visited
  uint32_t limit;     // node limit
  uint32_t steps;     // headers read plus words stepped
  int32_t rank;       // -1, then 0 at the first empty node and +1 per later one
} DmaGpuLinkedListWalk;
PSX_STATIC_ASSERT(sizeof(DmaGpuLinkedListWalk) == 48, "the walk is 48 bytes");

// Operations of a walk; ctx is passed first to each. resolve, on_header,
// on_node (absent: deliver), on_word and on_end are optional; read is not.
typedef struct DmaLinkedListOps {
  uint32_t (*resolve)(void* ctx, uint32_t address);
  uint32_t (*read)(void* ctx, uint32_t address);
  void (*on_header)(void* ctx, uint32_t node, uint32_t header);
  int (*on_node)(void* ctx, uint32_t node, uint32_t words);
  void (*on_word)(void* ctx, uint32_t address, uint32_t word);
  void (*on_end)(void* ctx, int truncated);
} DmaLinkedListOps;

PSX_API void dma_gpu_ll_start(DmaGpuLinkedListWalk* walk, uint32_t address, uint32_t node_limit);
PSX_API void dma_gpu_ll_cancel(DmaGpuLinkedListWalk* walk);
// 0xFFFFFFFF when not active, else the wait (1 when it is 0).
PSX_API uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedListWalk* walk);
PSX_API void dma_gpu_ll_advance(DmaGpuLinkedListWalk* walk, uint32_t cycles, const DmaLinkedListOps* ops, void* ctx);

// ---- GP0 packet length, for splitting a run of GP0 words into packets:
// the length of the packet starting at words[0] when it lies within the
// `available` words, else 0 (incomplete).
PSX_API uint32_t dma_gpu_packet_length(const uint32_t* words, uint32_t available);

// ---- Savestate section 12.

PSX_API uint32_t dma_snapshot_bytes(void);
PSX_API void dma_snapshot_write(uint8_t* out);  // null writes nothing
// 1 when loaded; 0, changing nothing, for another size, a null buffer or a
// section whose counts, indices or flags are out of range.
PSX_API int dma_snapshot_read(const uint8_t* in, uint32_t size);

// ---- Diagnostics.

#define DMA_TRACE_RECORDS 16384u
#define DMA_TRACE_START 0x53u
#define DMA_TRACE_COMPLETE 0x43u
#define DMA_TRACE_DICR_WRITE 0x57u
#define DMA_OT_LISTS 4096u
#define DMA_GPU_CANCELLED_RING 8u
#define DMA_CDROM_HISTORY 8192u
#define DMA_CDROM_LOG 65536u

// One trace record (twenty words): a channel start or completion, or a DICR
// write (channel 0xFFFFFFFF, with the register address, value and lanes).
typedef struct DmaTraceRecord {
  uint64_t sequence;
  uint32_t frame;
  uint32_t kind;      // DMA_TRACE_*
  uint32_t channel;
  uint32_t words;     // word count at a start
  uint32_t address;   // DICR write: 0x1F8010F4
  uint32_t value;     // DICR write: the written value
  uint32_t lanes;     // DICR write: byte-lane mask
  uint32_t madr, bcr, chcr;
  uint32_t dpcr;
  uint32_t dicr_before, dicr_after;      // as read
  uint32_t i_stat_before, i_stat_after;
  uint32_t function;  // current guest function
  uint32_t store_pc;  // last guest store PC
  uint32_t reserved;
} DmaTraceRecord;
PSX_STATIC_ASSERT(sizeof(DmaTraceRecord) == 80, "trace records are 80 bytes");

typedef struct DmaOtListRecord {
  uint64_t sequence;
  uint32_t frame;
  uint32_t address;
  uint64_t first_node;  // sequence number of its first node
  uint32_t nodes;       // saturating
  uint32_t steps;       // at the end
  uint32_t function;    // at the start
  uint32_t store_pc;
  uint32_t return_address;
  uint32_t native;      // 2 when the native stream was on
  uint32_t truncated;   // at the end
  uint32_t reserved;
} DmaOtListRecord;
PSX_STATIC_ASSERT(sizeof(DmaOtListRecord) == 56, "list records are 56 bytes");

typedef struct DmaOtNodeRecord {
  uint64_t sequence;
  uint64_t list;
  uint32_t frame;
  uint32_t address;
  uint32_t next;
  uint32_t words;
  uint32_t visited;
  uint32_t reserved;
} DmaOtNodeRecord;

typedef struct DmaGpuCancelledList {
  uint32_t store_pc;
  uint32_t chcr;
  uint32_t nodes;
  uint32_t steps;
  uint32_t cycles;       // saturated
  uint32_t chcr_reads;   // guest polls of CHCR during that list
} DmaGpuCancelledList;

typedef struct DmaGpuOtStats {
  uint64_t lists_started;
  uint64_t restarts;     // starts while a walk was active
  uint64_t lists_ended;
  uint64_t lists_cancelled;
  uint32_t last_nodes, max_nodes;
  uint32_t last_steps, max_steps;
  uint64_t last_cycles, max_cycles;
  uint32_t walk_active;  // filled in when read
  uint32_t reserved;
  uint64_t chcr_reads;
  uint64_t chcr_reads_walking;
  uint32_t initiator_pc;  // channel 2's, filled in when read
  uint32_t cancelled_count;
  DmaGpuCancelledList cancelled[DMA_GPU_CANCELLED_RING];  // entry n % 8 holds cancel n
} DmaGpuOtStats;
PSX_STATIC_ASSERT(sizeof(DmaGpuOtStats) == 288, "list statistics are 288 bytes");

// One channel-3 transfer, from its start to its completion or stop.
typedef struct DmaCdromHistoryRecord {
  uint64_t sequence;
  uint32_t frame_open, frame_close;
  uint32_t start, close_address;
  uint32_t total_words, words_written;
  uint32_t bcr, chcr, dpcr;
  uint32_t dicr_open, dicr_close;   // as read
  uint32_t i_stat_open, i_stat_close;
  uint32_t function, store_pc;      // at open
  int32_t delivered_lba;            // CD-ROM state at open
  uint32_t sector_length;
  uint32_t buffer_pos;
  uint32_t close_buffer_pos;
  uint8_t sector_mode;
  uint8_t data_available;
  uint8_t close_data_available;
  uint8_t close_kind;               // 1 completed, 0 stopped
  uint8_t first_count, last_count;  // words held below
  uint8_t reserved[6];
  uint32_t first_words[16];
  uint32_t last_words[16];          // oldest first
} DmaCdromHistoryRecord;
PSX_STATIC_ASSERT(sizeof(DmaCdromHistoryRecord) == 224, "history records are 224 bytes");

// Per channel: registers, a busy flag and two values: remaining words and
// the cycle accumulator of a running stream; words left in the node and the
// wait of a running walk; otherwise the completion timer's words and cycles
// (busy = the timer is armed).
typedef struct DmaDebugChannel {
  uint32_t madr, bcr, chcr;
  uint32_t busy;
  uint32_t value0, value1;
} DmaDebugChannel;
typedef struct DmaDebugState {
  uint32_t dpcr;
  uint32_t dicr;  // as read
  DmaDebugChannel channel[DMA_CHANNELS];
} DmaDebugState;

// The trace ring (record n in slot n % DMA_TRACE_RECORDS); *count gets the
// records written (count may be null).
PSX_API const DmaTraceRecord* dma_debug_get_trace(uint64_t* count);
PSX_API void dma_debug_clear_trace(void);
PSX_API void dma_debug_get_gpu_ot_stats(DmaGpuOtStats* out);
PSX_API uint64_t dma_debug_get_ot_list_total(void);
PSX_API uint64_t dma_debug_get_ot_node_total(void);
// 1 with the record of list `sequence` while it is still held; 0 otherwise.
PSX_API int dma_debug_get_ot_list(uint64_t sequence, DmaOtListRecord* out);
// Only the most recent node is held.
PSX_API int dma_debug_get_ot_node(uint64_t sequence, DmaOtNodeRecord* out);
PSX_API void dma_debug_clear_ot_trace(void);
// The history ring (record n in slot n % DMA_CDROM_HISTORY); *count gets
// the records closed (count may be null).
PSX_API const DmaCdromHistoryRecord* dma_debug_get_cdrom_history(uint64_t* count);
PSX_API void dma_debug_clear_cdrom_history(void);
PSX_API void dma_debug_get_state(DmaDebugState* out);

// The CD-ROM DMA log: one entry per completed upward CD-ROM transfer
// outside 0x1C0000..0x1FFFFF, with the Setloc LBA it read from.
PSX_API uint64_t cd_dma_log_get_total(void);
// The entry, or *lba = -1 when `sequence` is not below the total or is more
// than DMA_CDROM_LOG entries old. Any out pointer may be null.
PSX_API void cd_dma_log_get_entry(uint64_t sequence, int32_t* lba, uint32_t* address, uint32_t* length);
