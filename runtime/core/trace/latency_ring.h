// Frame latency ring: host-time stamps per presented frame, from which the
// debug server reports input-to-display latency. The host frame opens a
// record at the start of each frame (input); the frame pacer stamps point 1
// when it releases the frame, the presenters point 2 before and point 3
// after the buffer swap.
//
// 4,096 records (frame number & 0xFFF); stamps are host performance-counter
// ticks, 0 = not stamped. Written on the main thread, read by the debug
// server's request handler; no locks (a report may see a record being
// stamped).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define PSX_LATENCY_RING_FRAMES 4096
#define PSX_LATENCY_INPUT 0
#define PSX_LATENCY_PACED 1
#define PSX_LATENCY_SWAP_BEGIN 2
#define PSX_LATENCY_SWAP_END 3

// Opens the record of the next frame with its input stamp = now.
PSX_API void latency_ring_frame_begin(void);
// Stamps point 1..3 of the latest record; ignored for other points or
// before the first frame.
PSX_API void latency_ring_mark(int point);
// The latest record's input stamp = now.
PSX_API void latency_ring_restamp_input(void);
// At most 15 characters are kept; null is ignored.
PSX_API void latency_ring_set_backend(const char* name);
PSX_API void latency_ring_set_present_mode(int mode);

// {"backend":..,"present_mode":..,"frames":..,"frame_period":{..},
// "input_to_swap":{..},"swap_block":{..},"input_to_paced":{..}} over the
// last `window` frames (240 when window <= 0). Returns the text length + 1.
PSX_API int latency_ring_summary_json(char* buffer, size_t size, int window);
// [{"f":..,"input":..,"paced":..,"swap_begin":..,"swap_end":..},...] of the
// last `count` frames (120 when count <= 0), microseconds from the first
// listed frame's input stamp, -1 for a missing stamp. Returns the text
// length + 1.
PSX_API int latency_ring_dump_json(char* buffer, size_t size, int count);

// Empties the ring (a new run). The time source defaults to the host's
// performance counter; a test may give its own (null restores the host's).
PSX_API void latency_ring_reset(void);
PSX_API void latency_ring_set_time_source(uint64_t (*counter)(void), uint64_t frequency);
