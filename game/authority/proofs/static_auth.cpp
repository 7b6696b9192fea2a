// The static authority's tables and the records built from them. The
// manifest table is game data in the order the game's build lists it (not
// by id); lookups go by id. The validation record pins the proven producer
// and its VSync call; the profile and the execution records are what the
// authority scene compares byte for byte.
#include "game/authority/proofs/static_auth.h"

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/proofs/static_auth_internal.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/disc/game_identity.h"

namespace {

// Both values go into the first eight bytes of the cache identity, so changing either gives a
// different identity even for the same build hash.
constexpr uint32_t kAbiTag = 26;            // the boot state's ABI tag
constexpr uint32_t kCodegenVersion = 19;    // the code generator's version
// Shared by the fifteen records that have no call window, which keeps their digest pointer
// non-null.
constexpr uint8_t kZero32[32] = {};

// Identities are stored by id, starting at 1, not by table row: the first row below has id 5 and
// takes entry 4. Id 0 would wrap to a huge index.
const uint8_t* record_identity(uint32_t id) { return od_render_manifest_record_identity[id - 1]; }

StaticAuthManifestValidation make_validation() {
  StaticAuthManifestValidation v{};
  v.producer_record_id = 3;
  v.call_site_record_id = 4;
  v.image_load_address = OD_RENDER_FIELD_IMAGE_LOAD;
  v.image_size = OD_RENDER_FIELD_IMAGE_SIZE;
  v.producer_entry_pc = OD_RENDER_STATIC_PRODUCER_ENTRY;
  v.call_pc = OD_RENDER_STATIC_CALL_PC;
  v.callee = OD_RENDER_STATIC_CALLEE;
  v.return_pc = OD_RENDER_STATIC_RETURN_PC;
  v.call_window_start = OD_RENDER_CALL_WINDOW_START;
  v.call_window_length = OD_RENDER_CALL_WINDOW_LENGTH;
  std::memcpy(v.call_window_digest, od_render_call_window_digest, 32);
  // Three is the major opcode of the MIPS jal instruction, held in the top six bits of the call
  // word.
  v.call_opcode = 3;
  v.expected_callee = OD_RENDER_STATIC_CALLEE;
  v.call_count = 1;
  // Inverted when the profile is made: 1 here becomes delay_slot_branch 0 there.
  v.delay_slot_flag = 1;
  v.version = 1;
  return v;
}

// Linear scan that returns the first match, so with duplicate ids the later record is never found.
// The result points into the caller's table, and is null when the id is absent or count is 0.
const StaticAuthManifestRecord* find_in(const StaticAuthManifestRecord* records, uint32_t count, uint32_t id) {
  for (uint32_t i = 0; i < count; ++i)
    if (records[i].id == id) return &records[i];
  return nullptr;
}

}  // namespace

// Lookups walk this many rows, so it has to change together with the array length, which is
// written out separately.
const uint32_t od_render_manifest_record_count = 16;

#define OD_NONE {"", ""}
#define OD_FIELD_RESOURCES {"field-double-buffer", "field-ot"}
// Row order carries no meaning for lookups. Addresses do not identify a row either: the world,
// battle, battling and movie images all have 0x8006FAF0. Only the call-site row has a callee and a
// window digest.
const StaticAuthManifestRecord od_render_manifest_records[16] = {
    {5, "draw-otag", 5, 0x80044BD0u, 0, record_identity(5), kZero32, OD_NONE},
    {2, "field-image", 2, 0x8006F000u, 0, record_identity(2), kZero32, OD_NONE},
    {4, "field-vsync-call-0x800781bc", 4, 0x800781BCu, 0x8004B54Cu, record_identity(4),
     od_render_call_window_digest, OD_FIELD_RESOURCES},
    {1, "main-disc1-exe", 1, 0x80010000u, 0, record_identity(1), kZero32, OD_NONE},
    {3, "render-field-character-sprites", 3, 0x80075B44u, 0, record_identity(3), kZero32, OD_FIELD_RESOURCES},
    {6, "vsync", 5, 0x8004B54Cu, 0, record_identity(6), kZero32, OD_NONE},
    {7, "world-image", 2, 0x8006FAF0u, 0, record_identity(7), kZero32, OD_NONE},
    {8, "battle-image", 2, 0x8006FAF0u, 0, record_identity(8), kZero32, OD_NONE},
    {9, "battling-image", 2, 0x8006FAF0u, 0, record_identity(9), kZero32, OD_NONE},
    {10, "menu-image", 2, 0x801C5000u, 0, record_identity(10), kZero32, OD_NONE},
    {11, "movie-image", 2, 0x8006FAF0u, 0, record_identity(11), kZero32, OD_NONE},
    {12, "member-change-menu-image", 2, 0x801C5000u, 0, record_identity(12), kZero32, OD_NONE},
    {13, "shop-menu-image", 2, 0x801C5000u, 0, record_identity(13), kZero32, OD_NONE},
    {14, "gear-shop-menu-image", 2, 0x801C5000u, 0, record_identity(14), kZero32, OD_NONE},
    {15, "gear-helper-image", 2, 0x801DC000u, 0, record_identity(15), kZero32, OD_NONE},
    {16, "battle-event-image", 2, 0x801E5000u, 0, record_identity(16), kZero32, OD_NONE},
};
#undef OD_NONE
#undef OD_FIELD_RESOURCES

const StaticAuthManifestValidation od_render_manifest_validation = make_validation();

const StaticAuthManifestRecord* od_render_manifest_record_find(uint32_t id) {
  return find_in(od_render_manifest_records, od_render_manifest_record_count, id);
}

// Ties the validation record to the table: both ids must resolve, and the addresses found there
// must equal the record's own. Digests are not compared here. v must not be null, and records must
// hold count rows.
bool od_render_static_auth_metadata_valid_in(const StaticAuthManifestRecord* records, uint32_t count,
                                             const StaticAuthManifestValidation* v) {
  const StaticAuthManifestRecord* producer = find_in(records, count, v->producer_record_id);
  if (!producer || producer->guest_address != v->producer_entry_pc) return false;
  const StaticAuthManifestRecord* call = find_in(records, count, v->call_site_record_id);
  if (!call || call->guest_address != v->call_pc || call->callee != v->callee) return false;
  // The call must be a single jal that returns past its delay slot, 0x800781BC + 8 = 0x800781C4,
  // with no branch in that slot.
  return v->return_pc == v->call_pc + 8 && v->call_opcode == 3 && v->expected_callee == v->callee &&
         v->call_count == 1 && v->delay_slot_flag == 1;
}

bool od_render_static_auth_metadata_is_valid(void) {
  return od_render_static_auth_metadata_valid_in(od_render_manifest_records, od_render_manifest_record_count,
                                                 &od_render_manifest_validation);
}

// Succeeds only when the running game's identity equals the one compiled in, the bind accepts it
// and the gate then opens. Either output pointer may be null.
bool od_render_static_auth_bind_identity(bool* bound, bool* gated) {
  bool b = false, g = false;
  PsxGameIdentity build;
  std::memcpy(build.game_sha256, od_render_game_identity, 32);
  std::memcpy(build.manifest_sha256, od_render_manifest_identity, 32);
  const PsxGameIdentity* runtime = psx_game_identity_runtime();
  // The order matters: a missing runtime identity is ruled out before the comparison reads it,
  // nothing is bound unless the identities agree, and the gate is asked only after a successful
  // bind.
  if (runtime && psx_game_identity_equal(runtime, &build) && psx_game_identity_bind_static(&build)) {
    b = true;
    g = psx_game_identity_gate(&build) != 0;
  }
  // Outputs are written on failure too. A bind whose gate stays shut reports bound true and gated
  // false, and the function returns false.
  if (bound) *bound = b;
  if (gated) *gated = g;
  return b && g;
}

void od_render_static_auth_profile_from_metadata(StaticAuthProfile* out) {
  const StaticAuthManifestValidation& v = od_render_manifest_validation;
  const StaticAuthManifestRecord* producer = od_render_manifest_record_find(v.producer_record_id);
  // The table is compiled in: a missing producer is a broken build.
  if (!producer) psx_fatal_halt("render manifest without its producer record");
  // Null is accepted only after the producer check, so even a call without an output halts on a
  // table that lacks the producer.
  if (!out) return;
  StaticAuthProfile p{};
  p.producer_record_id = v.producer_record_id;
  p.call_site_record_id = v.call_site_record_id;
  p.version[0] = v.version;
  p.version[1] = 1;
  p.producer_entry_pc = v.producer_entry_pc;
  p.game.namespace_crc32 = od_render_namespace_crc32;
  std::memcpy(p.game.sha256, od_render_game_identity, 32);
  p.producer.namespace_crc32 = od_render_namespace_crc32;
  std::memcpy(p.producer.sha256, producer->identity, 32);
  StaticAuthCallContract& c = p.contract;
  c.format = 1;
  std::memcpy(c.call_window_digest, v.call_window_digest, 32);
  c.call_window_start = v.call_window_start;
  c.call_window_length = v.call_window_length;
  c.call_pc = v.call_pc;
  c.call_target = v.callee;
  c.return_pc = v.return_pc;
  c.call_opcode = v.call_opcode;
  c.expected_callee = v.expected_callee;
  c.call_count = v.call_count;
  c.present = 1;
  c.delay_slot_branch = v.delay_slot_flag ? 0 : 1;
  std::memcpy(c.manifest_sha256, od_render_manifest_identity, 32);
  // The first half starts out as the game hash; a caller that wants the cache identity there has
  // to overwrite these 32 bytes. The second half is the manifest hash.
  std::memcpy(p.identity_pair, od_render_game_identity, 32);
  std::memcpy(p.identity_pair + 32, od_render_manifest_identity, 32);
  *out = p;
}

// Builds the profile afresh on each call and copies it into out. Returns the same pointer, so null
// comes back as null before any profile is built.
StaticAuthExecution* od_render_static_auth_execution_for(StaticAuthExecution* out, uint32_t hook_kind) {
  if (!out) return out;
  StaticAuthProfile p;
  od_render_static_auth_profile_from_metadata(&p);
  // hook_source is not set below, so it stays 0, which is neither the interpreter nor compiled
  // code, until the caller fills it in.
  std::memset(out, 0, sizeof *out);
  out->hook_kind = hook_kind;
  out->producer_entry_pc = p.producer_entry_pc;
  out->game_expected = p.game;
  // Observed starts as a copy of expected, so the two agree until a caller writes something else.
  out->game_observed = p.game;
  out->producer = p.producer;
  out->contract = p.contract;
  std::memcpy(out->identity_pair, p.identity_pair, 64);
  return out;
}

// Integers are copied in host byte order: on a little-endian host the first eight bytes are 1A 00
// 00 00 13 00 00 00, so hosts of different byte order get different identities.
void od_render_static_auth_cache_identity(uint8_t out[32]) {
  if (!out) return;
  // Clearing all 32 bytes first supplies the zero tail, since the copies below stop at byte 15.
  std::memset(out, 0, 32);
  // The 64-bit local fixes the width, so the eight bytes copied from it exist whatever integer
  // type the constant has.
  const uint64_t hash = od_render_codegen_hash;
  std::memcpy(out, &kAbiTag, 4);
  std::memcpy(out + 4, &kCodegenVersion, 4);
  std::memcpy(out + 8, &hash, 8);
}
