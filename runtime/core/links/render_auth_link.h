// The render authority's entry points as the runtime's own code reaches
// them: weak references, so a program that links the runtime without the
// authority (most tests) leaves them null instead of pulling the whole
// authority and a game's build constants in. Every caller tests the
// function before calling it; a program with the authority (the game,
// anything that configures it) defines them all.
#pragma once

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/frames/native_checkpoint.h"
#include "game/authority/frames/native_work_acceptance.h"
#include "game/authority/proofs/proof_sequence.h"
#include "game/authority/render_authority.h"

#pragma weak psx_od_render_auth_warm_hook
#pragma weak psx_od_render_auth_native_ft4_bypass
#pragma weak psx_od_render_auth_note_code_write
#pragma weak psx_od_render_auth_capture_clear_tile
#pragma weak psx_od_render_auth_capture_logo_sprite
#pragma weak psx_od_render_auth_capture_tile_write
#pragma weak psx_od_render_auth_cold_instruction_flags
#pragma weak psx_od_render_auth_cold_instruction_quiet
#pragma weak psx_od_render_auth_cold_hook_relevant
#pragma weak psx_od_render_auth_cold_hook
#pragma weak psx_od_render_auth_source_site_lookup
#pragma weak psx_od_render_auth_cold_source_observe_cpu
#pragma weak psx_od_render_auth_note_candidate_dispatch
#pragma weak psx_od_render_auth_note_artifact_candidate
#pragma weak psx_od_render_auth_loader_mismatch
#pragma weak psx_od_render_auth_native_bad_entry
#pragma weak psx_od_render_auth_checkpoint_size
#pragma weak psx_od_render_auth_checkpoint_write
#pragma weak psx_od_render_auth_checkpoint_prepare
#pragma weak psx_od_render_auth_checkpoint_commit_boot_restore
#pragma weak psx_od_render_auth_checkpoint_cancel
#pragma weak psx_od_render_auth_checkpoint_failure_stage
#pragma weak psx_od_render_auth_describe_native_work
#pragma weak psx_od_render_auth_accept_native_draw
