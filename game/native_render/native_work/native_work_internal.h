// Native work's state and steps shared by its operations (native_work.cpp
// holds the commit's lifecycle, native_work_draw.cpp the draws and temporal
// coverages, native_work_vram.cpp the VRAM events). C++ only, guest thread
// only.
#pragma once

#include <cstdint>

#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"

namespace od_render_native_work {

struct State {
  NativeWorkHostServices services;  // all zero when off
  OdRenderHdTextureHooks hooks;
  bool open;
  uint64_t open_handle;
  uint32_t open_scene_generation;
  bool sealed_pending;
  uint64_t sealed_handle;
  bool last_seal_boundary;
  uint32_t operations, uploads, coverages;  // of the open commit
  uint64_t collector_epoch;  // 0 none
  uint64_t cycle_epoch, maximum_cycle;
  uint64_t upload_receipts;  // the last one taken; all ones exhausted
  const char* failure_stage;
  uint32_t failure_code;
  PresentationDiagnostics presentation;  // as the last publication check read it
};

extern State g_state;

inline bool configured() { return g_state.services.describe != nullptr; }

// Records the failure when none is recorded yet; false.
bool fail(const char* stage, uint32_t code = 0);
void clear_failure();

// Reads the presentation diagnostics into g_state.presentation and checks
// that publication can go on in the collector epoch.
bool publication_check();
// The maximum cycle raised to the cycle and the timeline's boundary cycle.
void raise_cycle(uint64_t cycle);
// A commit open for appends.
bool ensure_open(uint64_t cycle);
// Appends to the open commit, flushing and reopening once when it is full.
bool append(const SourceCommitNativeOperation& operation);
bool flush(bool boundary, uint64_t cycle);
bool drain(uint64_t cycle);
void cancel_pending();

}  // namespace od_render_native_work
