// The parity trace while it is not armed: nothing is watched or recorded.
#include "debug/parity_trace.h"

int parity_trace_is_armed(void) { return 0; }
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t) {}
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityWordReader, void*) {}
