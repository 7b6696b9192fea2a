// The PC probe's table and its arming (see pc_probe.h).
#include "debug/pc_probe.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kPcMask = 0x1FFFFFFFu;

// Guest PCs of the game's intro and its first field, by preset number.
constexpr uint32_t kPresetDefault[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                                       0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
constexpr uint32_t kPreset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                                 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
constexpr uint32_t kPreset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                                 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
constexpr uint32_t kPreset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                                 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
constexpr uint32_t kPreset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                                 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};

DebugPcProbe s_probe;

bool counts(const char* v) { return v && *v; }

template <size_t N>
void add_all(const uint32_t (&pcs)[N]) {
  for (uint32_t pc : pcs) debug_pc_probe_add(pc);
}

}  // namespace

DebugPcProbe& debug_pc_probe() { return s_probe; }

void debug_pc_probe_clear(uint32_t sample_max) {
  s_probe = DebugPcProbe{};
  s_probe.sample_max = sample_max;
}

void debug_pc_probe_add(uint32_t pc) {
  pc &= kPcMask;
  if (!pc || s_probe.slot_count >= DEBUG_PC_PROBE_SLOTS) return;
  for (uint32_t i = 0; i < s_probe.slot_count; ++i)
    if (s_probe.slots[i].pc == pc) return;
  s_probe.slots[s_probe.slot_count++] = DebugPcProbeSlot{};
  s_probe.slots[s_probe.slot_count - 1].pc = pc;
}

void debug_parse_pc_list(const char* text) {
  if (!text) return;
  char list[512];
  snprintf(list, sizeof list, "%s", text);
  char* save = nullptr;
  for (char* token = strtok_r(list, ", \t\n", &save); token; token = strtok_r(nullptr, ", \t\n", &save))
    debug_pc_probe_add(uint32_t(strtoul(token, nullptr, 0)));
}

void debug_pc_probe_add_preset(long which) {
  switch (which) {
    case 2: add_all(kPreset2); break;
    case 3: add_all(kPreset3); break;
    case 4: add_all(kPreset4); break;
    case 5: add_all(kPreset5); break;
    default: add_all(kPresetDefault); break;
  }
}

void debug_pc_probe_init_from_env() {
  const char* intro = getenv("PSX_ND_INTRO_PROBE");
  const char* list = getenv("PSX_PC_PROBE");
  const bool intro_on = counts(intro) && intro[0] != '0';
  if (!intro_on && !counts(list)) return;
  debug_pc_probe_clear(48);
  if (intro_on) debug_pc_probe_add_preset(strtol(intro, nullptr, 0));
  if (counts(list)) debug_parse_pc_list(list);
  if (s_probe.slot_count) {
    s_probe.armed = 1;
    printf("corvane: pc_probe armed (%d pcs)\n", int(s_probe.slot_count));
    fflush(stdout);
  }
}
