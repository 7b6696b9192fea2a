// The field character producer's entry points (see field_character.h).
#include "game/producers/field_character/field_character.h"

#include <cstring>

namespace {

// Keeps one flag and answers the rest of the family's interface with fixed results: hooks and
// queries return false, so no observation, cutover or bypass is reported as done. The enable call
// sets the flag, the query and the counters snapshot read it back, and reset clears it. Nothing
// else passes between calls.
bool g_family_enabled = false;

}  // namespace

bool od_render_field_character_observe_source(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                              const FieldCharacterFamilyServices*) {
  return false;
}

bool od_render_field_character_inner_call_matches(uint32_t, uint32_t, uint32_t, uint32_t,
                                                  const FieldCharacterFamilyServices*) {
  return false;
}

bool od_render_field_character_resident_ft4_observe(PsxCpuContext*, uint32_t, uint32_t, uint32_t,
                                                    const FieldCharacterFamilyServices*) {
  return false;
}

bool od_render_field_character_native_actor_cutover(PsxCpuContext*, uint32_t, uint32_t,
                                                    const FieldCharacterFamilyServices*) {
  return false;
}

bool od_render_field_character_native_bypass(PsxCpuContext*, uint32_t, uint32_t, const FieldCharacterFamilyServices*) {
  return false;
}

bool od_render_field_character_reject(uint32_t, const FieldCharacterFamilyServices*) { return false; }

void od_render_field_character_disarm() {}
void od_render_field_character_scene_boundary() {}
void od_render_field_character_reset() { g_family_enabled = false; }
// Leaves the family flag as it is; the full reset and the enable call are what change it.
void od_render_field_character_source_reset() {}
void od_render_field_character_producer_family_enable(bool enabled) { g_family_enabled = enabled; }
bool od_render_field_character_producer_family_enabled() { return g_family_enabled; }
void od_render_field_character_ft4_geometry_enable(bool) {}
// The record is not written, so a caller must not read it after this answer.
bool od_render_field_character_ft4_geometry_pop(FieldCharacterGeometryRecord*) { return false; }
void od_render_field_character_note_pre_scene_blocker(uint32_t) {}
bool od_render_field_character_source_blocked() { return false; }

void od_render_field_character_source_snapshot(FieldCharacterSourceLog* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

// Unlike the other snapshots this one does not write its argument; the caller's record keeps what
// it held.
void od_render_field_character_source_collector_snapshot(FieldCharacterShadowSnapshot*) {}

void od_render_field_character_ft4_geometry_snapshot(FieldCharacterGeometrySnapshot* out) {
  if (out) std::memset(out, 0, sizeof *out);
}

void od_render_field_character_producer_family_snapshot(FieldCharacterFamilyCounters* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  // -1 marks that no mismatch was seen; the zeros of the memset would not stand apart from a real
  // value.
  out->last_mismatch_word = -1;
  out->last_mismatch_code = -1;
  out->family_enabled = g_family_enabled ? 1 : 0;
}

void od_render_field_character_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {}
