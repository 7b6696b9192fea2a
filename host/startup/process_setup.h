// Process-wide set-up done before any start-up phase: line-buffered
// standard streams and the allocator's thresholds.
#pragma once

// Standard output and error become line-buffered with 8,192-byte buffers.
void host_setup_streams();
// Large blocks (32 MiB and up) come from mmap; the heap is trimmed only past
// 256 MiB of free memory at its top.
void host_tune_allocator();
