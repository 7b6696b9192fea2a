// The PC probe: up to 16 guest PCs whose hits a recorder would count and
// sample (its hook, debug_server_log_probe, records nothing in this
// system). Armed by debug_server_init from PSX_ND_INTRO_PROBE and
// PSX_PC_PROBE, and by the pc_probe_arm command. Emulation thread only.
#pragma once

#include <stdint.h>

#define DEBUG_PC_PROBE_SLOTS 16
#define DEBUG_PC_PROBE_SAMPLES 64

struct DebugPcProbeSlot {
  uint32_t pc;  // low 29 bits
  uint64_t count;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
  uint32_t t0_zero, t0_nonzero;
};

struct DebugPcProbeSample {
  uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};

struct DebugPcProbe {
  int armed;
  uint32_t slot_count;
  uint32_t sample_max;  // per-slot sample limit
  uint32_t sample_count;
  DebugPcProbeSlot slots[DEBUG_PC_PROBE_SLOTS];
  DebugPcProbeSample samples[DEBUG_PC_PROBE_SAMPLES];
};

DebugPcProbe& debug_pc_probe();

// Empties the table (not armed, no slots, no samples) with a sample limit.
void debug_pc_probe_clear(uint32_t sample_max);
// Adds a PC (low 29 bits kept); 0, a PC already armed and a 17th are skipped.
void debug_pc_probe_add(uint32_t pc);
// Adds the PCs of a list (at most 511 characters, split at commas, spaces,
// tabs and newlines, each read in base 0).
void debug_parse_pc_list(const char* text);
// The preset list PSX_ND_INTRO_PROBE names (2 to 5; any other value the
// default list), added in order.
void debug_pc_probe_add_preset(long which);

// debug_server_init's share: arms the probe from the environment and prints
// "corvane: pc_probe armed (%d pcs)" when it holds at least one PC.
void debug_pc_probe_init_from_env();
