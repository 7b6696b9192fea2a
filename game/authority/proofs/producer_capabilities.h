// Producer code capabilities: before a native producer relies on one of the
// game's fifteen drawing routines, the authority proves that the routine's
// code in guest RAM is the code the last candidate dispatch authenticated.
// At a dispatch that reaches a producer's entry it reads the routine's
// words, registers an importer capability for them and keeps it in the
// producer's slot; a code write or loader mismatch over the routine, or a
// new epoch, drops the slot. The motion paths and the battle producers ask
// here for a valid capability before they use the routine's output.
//
// Every refusal is a motion note (od_render_motion_note); nothing here
// raises a rejection. Guest thread only.
//
// Valid C and C++ down to the authority-internal part.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/authority_build.h"
#include "game/native_render/resources/resource_identity.h"
#include "runtime/core/export.h"

// The call instruction at each of the four authorised call sites: a JAL of
// 0x8002C700, with a NOP in its delay slot.
#define OD_RENDER_PRODUCER_CALL_WORD 0x0C00B1C0u

// Code capability ids: a serial in the low 40 bits under "ODM".
#define OD_RENDER_PRODUCER_CAPABILITY_TAG 0x4F444Du
#define OD_RENDER_PRODUCER_CAPABILITY_SERIAL_MAX 0xFFFFFFFFFFull

// A producer's code may be read (and registered) up to this many bytes.
#define OD_RENDER_PRODUCER_MAX_CODE_BYTES 4096u

// True for the three battle geometry call sites (0x8009F6BC, 0x800A0064,
// 0x800A4AE4, low 29 bits) while their routine holds a valid capability in
// native mode with native work on, its first word is intact, the site holds
// the expected call and its delay slot is 0. The other two words are not
// read. Any other pc is false without a guest read.
PSX_API bool od_render_battle_geometry_authorizes_call(uint32_t pc, uint32_t ignored, uint32_t word);
// The same for the battling model's one call site, 0x8008A6E0 (producer 11).
PSX_API bool od_render_battling_model_authorizes_call(uint32_t pc);

#ifdef __cplusplus

// One producer's slot.
struct OdRenderProducerCapabilitySlot {
  CapabilityRef capability;
  OdRenderArtifactCandidate candidate;  // the dispatch that registered it
  uint64_t epoch;
  uint8_t valid;
};

// The first step of a candidate dispatch (native work on only; null does
// nothing): registers, keeps or drops the capability of the producer whose
// entry the record dispatches.
void od_render_auth_producer_capability_note_dispatch(const OdRenderArtifactCandidate* record);
// Drops every slot whose routine overlaps [address, address + length)
// (physical), retiring its capability: true when a dropped slot was valid.
bool od_render_auth_producer_capabilities_drop_overlapping(uint32_t address, uint32_t length);
// Drops every slot: true when one was valid.
bool od_render_auth_producer_capabilities_drop_all();
// The slot of producer 0..14 (null above).
const OdRenderProducerCapabilitySlot* od_render_auth_producer_capability_slot(uint32_t producer);
// The code capability serial last spent (0 none); tests set it through the
// seam to reach the end of the serial space.
uint64_t od_render_auth_producer_capability_serial();
void od_render_auth_producer_capability_set_serial(uint64_t serial);
// Replaces the producer table and its first words (15 entries each); null
// restores the build's.
void od_render_auth_producer_capability_set_table(const OdRenderProducerRow* rows, const uint32_t* first_words);

#endif
