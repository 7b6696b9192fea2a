/* A CPU-bound workload built twice from one source: for the console's CPU
   (run translated) and for the host (run natively). Integer arithmetic,
   loads and stores over a table, and function calls; no library calls. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the workload `rounds` times; returns a checksum that depends on every
   step, so both builds must agree and no step can be optimised away. */
uint32_t cpu_work(uint32_t rounds);

#ifdef __cplusplus
}
#endif
