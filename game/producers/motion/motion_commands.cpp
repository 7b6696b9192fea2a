// Motion commands, the least form: no command table exists yet, so there is
// nothing to destroy and a reset only has the records to retire.
#include "game/producers/motion/motion_records.h"

void motion_commands_destroy_resource(uint64_t) {}

uint8_t motion_commands_reset(uint8_t records_live) { return records_live; }
