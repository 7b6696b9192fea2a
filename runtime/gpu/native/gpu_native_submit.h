// Native GP0 submission and the native packet stream: while the game's
// native render stream is on, GP0 words go here instead of the GP0 parser.
// The stream collects them into whole packets; a drawing packet must meet
// the native draw the game's native layer staged for it (matched directly,
// or through a preflight reservation the DMA controller made for a whole
// burst) and is then drawn as one semantic draw. Everything else changes the
// GPU and VRAM through the executor, exactly as the parser would.
//
// Emulation thread only. Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_semantic.h"

// What ties a preflighted item to the packet that arrives: two identities
// match when address, node address, kind, command and word count are equal.
typedef struct GpuNativePacketIdentity {
  uint64_t address;       // guest address of the first word
  uint64_t node_address;  // list node byte address (source node x 4)
  uint32_t kind;          // GpuGp0Source kind
  uint8_t command;
  uint64_t word_count;
  // The RAM provenance of the address and of the node address (preflight
  // only), with whether the stream's source-writer observer knew them.
  GuestRenderNativeStreamSourceKey writer, node_writer;
  uint8_t writer_known, node_writer_known;
} GpuNativePacketIdentity;

typedef struct GpuNativePacketStreamSnapshot {
  GpuGp0Source packet_source;
  uint64_t collected, expected;
  uint8_t command, collecting, reservation_state, last_status;
  uint64_t item_count, items_consumed;
  uint64_t reserved_address, actual_address;
  uint64_t reserved_node, actual_node;
  uint64_t reserved_words, actual_words;
  uint64_t reserved_digest, actual_digest;
  uint8_t reserved_kind, actual_kind, reserved_command, actual_command;
  uint64_t attempt_identity_matches, attempt_staged_entries, attempt_draw_matches;
  GuestRenderNativeStreamVisualId attempt_visual;
} GpuNativePacketStreamSnapshot;

// Reservation states and last status codes of the snapshot.
#define GPU_NATIVE_RESERVATION_IDLE 0
#define GPU_NATIVE_RESERVATION_OPEN 1
#define GPU_NATIVE_RESERVATION_SEALED 2
#define GPU_NATIVE_STATUS_NONE 0
#define GPU_NATIVE_STATUS_NO_ITEM 1
#define GPU_NATIVE_STATUS_IDENTITY 2
#define GPU_NATIVE_STATUS_DIGEST 3
#define GPU_NATIVE_STATUS_NOT_CONSUMED 4
#define GPU_NATIVE_STATUS_CONSUMED 5
#define GPU_NATIVE_STATUS_EVENT_REFUSED 6
#define GPU_NATIVE_STATUS_RESERVE_BASE 20  // + the stream's non-zero reservation answer
#define GPU_NATIVE_STATUS_UNDECODED 22

// Performs one whole packet: 1 performed, 0 refused. staged is the native
// layer's draw for it (or null); source may be null.
PSX_API int gpu_native_submit_gp0_packet(const uint32_t* words, size_t count, const GpuSemanticDraw* staged,
                                         const GpuGp0Source* source);
// One line segment as a one-segment semantic draw (15-bit colours); 1 drawn.
PSX_API int gpu_native_submit_line_segment(int32_t x0, int32_t y0, uint16_t colour0, int32_t x1, int32_t y1,
                                           uint16_t colour1, int shaded, uint32_t semi, int offset_applied,
                                           const GpuGp0Source* source);
// Counts one data word of the running CPU-to-VRAM upload towards its
// single-source test (null: a word of no DMA source).
PSX_API void gpu_native_upload_provenance_step(const GpuGp0Source* source);

// 1 accepted (or its packet performed), 0 failed: the GP0 port then stops
// the run with gpu_native_stream_fail.
PSX_API int gpu_native_submit_gp0_word(uint32_t word, const GpuGp0Source* source);
// Releases an outstanding reservation and forgets the collector and the
// preflight state.
PSX_API void gpu_native_packet_stream_reset(void);
// 1 with out filled, 0 for null.
PSX_API int gpu_native_packet_stream_snapshot(GpuNativePacketStreamSnapshot* out);
// The packet digest: FNV-1a over the words' bytes, low byte first, from the
// GPU's digest seed.
PSX_API uint64_t gpu_native_packet_digest(const uint32_t* words, size_t count);

// The DMA controller's preflight of a burst against the native stream.
PSX_API void gpu_native_preflight_set_dma_publication(uint32_t publication_address, uint32_t check,
                                                      uint64_t provenance_bound);
PSX_API int gpu_native_preflight_reservation_begin(void);
PSX_API int gpu_native_preflight_gp0_packet(const uint32_t* words, size_t count, const GpuGp0Source* source);
PSX_API int gpu_native_preflight_pending_gp0_words(const uint32_t* words, size_t count);
PSX_API int gpu_native_preflight_reservation_seal(void);
PSX_API void gpu_native_preflight_reservation_abort(void);
// The id of the open or sealed reservation, 0 for none.
PSX_API uint64_t gpu_native_preflight_reservation_id(void);

// Formats the stream's failure message (512 bytes) and stops the run.
PSX_API __attribute__((noreturn)) void gpu_native_stream_fail(const char* operation, uint64_t command, int status);
// The message gpu_native_stream_fail would stop with; returns its length.
PSX_API int gpu_native_stream_format_failure(char* out, size_t size, const char* operation, uint64_t command,
                                             int status);
