// What the self-check's two halves share: the state and settings, the pad
// notes and the masher (selfcheck.cpp, which the host's pad writers and
// audio reach) and the windows (selfcheck_window.cpp, with the savestates).
#pragma once

#include <stdint.h>

#include "state/selfcheck/selfcheck.h"

struct SelfcheckCore {
  uint32_t state = 0;     // 0 off, 1 idle, 2 snapshot wanted, 3 recording, 4 load wanted, 5 replaying
  uint32_t boundary = 0;  // frames since arming
  // Settings.
  uint32_t interval = 600, span = 32, prime = 1;
  bool fault = false, mash = false;
  uint32_t mash_rate = 75;
  // The pads written during the frame.
  PsxNetPad notes[8] = {};
  // The masher.
  uint32_t mash_seed = 12648430;
  uint32_t mash_hold = 0;
  uint16_t mash_buttons = 0xFFFF;
  uint32_t mash_last_boundary = 0xFFFFFFFFu;
  uint32_t mash_edges = 0;
};
extern SelfcheckCore g_selfcheck;

void selfcheck_clear_notes();
