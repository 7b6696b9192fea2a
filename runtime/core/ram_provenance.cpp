// RAM provenance while CPU tracking is off (its state after start-up): no
// table is kept, so stores record and invalidate nothing and no word has a
// recorded source; no publication event is ever handed out.
#include "runtime/core/ram_provenance.h"

void ram_provenance_invalidate_range(uint32_t, uint32_t) {}
int ram_provenance_preflight_tracking(void) { return 0; }
void ram_provenance_note_command_word(uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t ram_provenance_note_cpu_store(uint32_t, uint32_t, uint32_t) { return 0; }
int ram_provenance_source_word(uint32_t, RamProvenanceSource*) { return 0; }
uint64_t ram_provenance_publish_event(void) { return 0; }
void ram_provenance_note_source_word(uint32_t, const RamProvenanceWordSource*) {}
int ram_provenance_last_writer(uint32_t, RamProvenanceWriter*) { return 0; }
