// Overlay artifact candidates (see artifact_candidates.h).
#include "game/authority/proofs/artifact_candidates.h"

#include <cstring>

#include "game/authority/authority_build.h"
#include "game/authority/invalidation/invalidation_fanout.h"
#include "game/authority/proofs/overlay_cutover_sites.h"
#include "game/authority/proofs/producer_capabilities.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/resources/ui_resources.h"

namespace {

// Keeps a fixed table of overlay image candidates, in which an occupied slot pairs a record with
// an owner capability registered under a rising serial. Reports enter through the two note
// functions, which take the authority lock and let note_locked refuse the record, refresh the slot
// of the same image, or evict overlapping slots and register a new one. Queries scan the live
// slots and let the highest serial win. The selection is a copy of one slot's record, so slots are
// emptied through od_render_auth_candidates_drop_one, which keeps selection, count and capability
// in step.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kSlots = OD_RENDER_AUTH_CANDIDATE_SLOTS;
// The image covers 0x8006F000 up to, but not including, 0x800B4000.
constexpr uint32_t kFieldImage = 0x8006F000u, kFieldImageSize = 0x45000u;
constexpr uint32_t kProducerEntry = 0x80075B44u;
// Four instruction words with an exclusive end: the call is the third word, its delay slot the
// fourth, and the end equals kReturnPc, where the call comes back.
constexpr uint32_t kCallWindow = 0x800781B4u, kCallWindowEnd = 0x800781C4u;
constexpr uint32_t kCallPc = 0x800781BCu, kReturnPc = 0x800781C4u;

// Two rows share the address 0x8006FAF0, so an address alone does not name an image; size and
// digest must match too. The position in the table is the row number that callers pass around.
struct MovieImage {
  uint32_t address, size;
  uint32_t digest_index;  // in od_render_overlay_artifact_image_digests
};
// The standalone movie, the field movie and the movie frames' image.
constexpr MovieImage kMovieImages[OD_RENDER_MOVIE_IMAGE_COUNT] = {
    {0x8006FAF0u, 29779u, 1}, {0x8006FAF0u, 260862u, 2}, {0x801D3000u, 0x16000u, 3}};

struct StaticDiagnostics {
  uint64_t attempts, successes;
  uint32_t last_pc, last_result;
};
// Lives outside the authority state and is not reset here, so the counts run on across epochs. A
// last_result of 0 with no attempts means nothing was tried yet.
StaticDiagnostics g_static;

OdRenderAuthState& st() { return od_render_auth_state(); }

// Drops the segment bits so that mirrors of one location compare equal: 0x80075B44 and 0xA0075B44
// both become 0x00075B44.
uint32_t phys(uint32_t a) { return a & kPhys; }

// pc lies in [start, start + size - 4].
bool word_in(uint32_t pc, uint32_t start, uint32_t size) {
  // The size test must come first, since size - 4 would wrap for smaller sizes. With start
  // 0x80100000 and size 0x10, the last pc accepted is 0x8010000C, whose whole word still fits.
  return size >= 4 && phys(pc) >= phys(start) && phys(pc) - phys(start) <= size - 4;
}

// Both ranges are half open, so 0x1000 with length 0x800 does not overlap one that starts at
// 0x1800. The 64-bit sums keep a large length from wrapping.
bool overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len) {
  const uint64_t lo_a = phys(a), lo_b = phys(b);
  return lo_a < lo_b + b_len && lo_b < lo_a + a_len;
}

// Compares the image only, not the pcs or the covered code range, so dispatches to different
// routines of one image count as the same candidate.
bool same_image(const OdRenderArtifactCandidate& a, const OdRenderArtifactCandidate& b) {
  return phys(a.image_load_address) == phys(b.image_load_address) && a.image_size == b.image_size &&
         std::memcmp(a.image_code_digest, b.image_code_digest, 32) == 0 &&
         std::memcmp(&a.identity, &b.identity, sizeof a.identity) == 0;
}

bool has_capability(const CapabilityRef& c) { return c.capability_id != 0; }

// An occupied, registered slot of this epoch with a capability.
bool slot_live(const OdRenderAuthCandidateSlot& s) {
  // The epoch test switches a slot off as soon as the state's epoch moves on, although it stays
  // occupied and keeps its capability until it is dropped.
  return s.occupied && s.serial != 0 && s.epoch == st().epoch && has_capability(s.capability);
}

void clear_authenticated_entry() {
  st().authenticated_entry_pc = 0;
  st().authenticated_entry_epoch = 0;
}

// Callers drop the slots first, so whoever handles the notice already sees the table without them.
void notify_candidate_change() {
  od_render_invalidation_event notice{};
  notice.kind = OD_INVALIDATION_CANDIDATE_CHANGE;
  od_render_runtime_composition_handle_invalidation(&notice);
  clear_authenticated_entry();
}

void end_capability(const CapabilityRef& c, bool retire) {
  if (!has_capability(c)) return;
  if (retire)
    od_render_resource_capability_retire(c.kind, c.holder, c.capability_id, c.ambient);
  else
    od_render_resource_capability_revoke(c.kind, c.holder, c.capability_id, c.ambient);
}

// The flag is needed beside the index, because a cleared selection holds index 0, which is also a
// real slot.
bool selected_is(uint32_t index) { return st().selected_index_valid && st().selected_index == index; }

bool slot_authenticated(const OdRenderAuthCandidateSlot& s) {
  return od_render_runtime_variant_candidate_matches(&s.candidate) ||
         od_render_runtime_variant_artifact_candidate_matches(&s.candidate) ||
         od_render_auth_movie_image_authenticated(s.candidate);
}

// Services slot 13 without the override.
bool selected_authenticated_gated() {
  // Judges the slot behind the selection, not the selected copy, so a selection left from an
  // earlier epoch fails here.
  const OdRenderAuthState& s = st();
  if (!s.selected_valid || !s.selected_index_valid || s.selected_index >= kSlots) return false;
  const OdRenderAuthCandidateSlot& slot = s.candidates[s.selected_index];
  return slot_live(slot) && slot_authenticated(slot);
}

// Drops (retiring) every occupied slot for which hit holds: whether any went.
template <typename Hit>
bool drop_where(Hit hit) {
  bool any = false;
  // The scan goes on after a hit because several slots can match. A drop may reselect a slot that
  // falls later in the same scan; the next drop then selects again.
  for (uint32_t i = 0; i < kSlots; ++i)
    if (st().candidates[i].occupied && hit(st().candidates[i])) {
      od_render_auth_candidates_drop_one(i, true);
      any = true;
    }
  return any;
}

int first_free_slot() {
  for (uint32_t i = 0; i < kSlots; ++i)
    if (!st().candidates[i].occupied) return int(i);
  return -1;
}

// The serial for a new capability; false (every candidate dropped) when the
// serial space is used up.
bool next_serial(uint64_t* serial) {
  // Serials are incremented before use, so from a count of 0 the first is 1 and 0 keeps meaning
  // unregistered in slot_live. The count is not reset here, so once exhausted, further calls fail
  // as well.
  if (st().capability_serial == UINT64_MAX) {
    od_render_auth_candidates_drop_all();
    return false;
  }
  *serial = ++st().capability_serial;
  return true;
}

// The serial doubles as the capability's holder, which ties each capability to one registration.
// The register call answers 0 on success, hence the comparison.
bool register_owner(uint64_t serial, const ArtifactIdentity& artifact, CapabilityRef* out) {
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_OWNER;
  desc.holder = serial;
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.owner_scope = st().epoch;
  desc.artifact = artifact;
  return od_render_resource_capability_register(&desc, out) == 0;
}

// The slot must be free and the capability already registered. Filling an occupied slot would lose
// the old capability without ending it and count the slot twice.
void fill_slot(uint32_t index, const OdRenderArtifactCandidate& c, const CapabilityRef& cap, uint64_t serial,
               bool is_static) {
  OdRenderAuthCandidateSlot& slot = st().candidates[index];
  slot.candidate = c;
  slot.capability = cap;
  slot.serial = serial;
  slot.epoch = st().epoch;
  slot.static_artifact = is_static ? 1 : 0;
  slot.occupied = 1;
  ++st().occupied_candidates;
}

// The static field image's translated dispatch authorizes the three pcs of
// its proof (the producer entry, the call and the continuation after it):
// the interpreter's cold route asks for exactly these before it hands the
// hooks on, while the warm hooks of translated code are not gated.
bool field_image_authorizes(const OdRenderArtifactCandidate& c, uint32_t pc) {
  const uint32_t p = phys(pc);
  // A candidate dispatched at 0x80075B44 therefore also authorizes 0x800781BC and 0x800781C4, but
  // not 0x80075B48, although that word lies in the same image.
  return (p == phys(kProducerEntry) || p == phys(kCallPc) || p == phys(kReturnPc)) && !c.artifact_digest_known &&
         od_render_auth_expected_field_image(c);
}

void note_locked(const OdRenderArtifactCandidate& c) {
  // A record with an artifact digest can pass only by the variant's match; the three other ways
  // are open to translated images alone.
  const bool acceptable = od_render_runtime_variant_artifact_candidate_matches(&c) ||
                          (!c.artifact_digest_known && (od_render_authoritative_overlay_artifact_candidate_matches(&c) ||
                                                        od_render_auth_movie_image_authenticated(c) ||
                                                        od_render_auth_expected_field_image(c)));
  if (!acceptable) {
    const uint32_t pc = c.candidate_pc;
    // A refused record still has an effect: every slot whose image holds its pc is dropped, static
    // ones included, and the notice is sent only if one went.
    if (drop_where([&](const OdRenderAuthCandidateSlot& s) {
          return word_in(pc, s.candidate.image_load_address, s.candidate.image_size);
        }))
      notify_candidate_change();
    return;
  }
  for (uint32_t i = 0; i < kSlots; ++i) {
    OdRenderAuthCandidateSlot& slot = st().candidates[i];
    // A slot of the same image from an earlier epoch is passed over here; it overlaps the new
    // record, so the drop below removes it and the image is registered afresh.
    if (!slot.occupied || slot.static_artifact || slot.epoch != st().epoch || !same_image(slot.candidate, c)) continue;
    // Only the record is replaced. Capability and serial stay, so noting an image again does not
    // make it the newest.
    slot.candidate = c;
    const bool selected = selected_is(i);
    // A selected slot is selected again because the selection is a copy that would otherwise keep
    // the old record. Another slot takes over only when gates are on and the current selection is
    // not authenticated.
    if (od_render_runtime_variant_no_gates_enabled() ? selected : (selected || !selected_authenticated_gated()))
      od_render_auth_candidates_select(i);
    return;
  }
  // Evicting before looking for a free slot lets a new image take the place of the one it overlaps
  // even when the table was full.
  if (drop_where([&](const OdRenderAuthCandidateSlot& s) {
        return overlaps(s.candidate.image_load_address, s.candidate.image_size, c.image_load_address, c.image_size);
      }))
    notify_candidate_change();
  const int index = first_free_slot();
  uint64_t serial = 0;
  // The index is tested first, so a full table spends no serial. The note is then ignored, with no
  // other slot evicted to make room.
  if (index < 0 || !next_serial(&serial)) return;
  CapabilityRef cap{};
  // On failure the slot stays free, but the serial is spent and the overlapping slots are already
  // gone.
  if (!register_owner(serial, od_render_auth_candidate_artifact(c), &cap)) return;
  fill_slot(uint32_t(index), c, cap, serial, false);
  od_render_auth_candidates_select(uint32_t(index));
}

void clear_pending() {
  OdRenderAuthState& s = st();
  s.pending_candidate = OdRenderArtifactCandidate{};
  s.pending_candidate_valid = 0;
  s.pending_candidate_epoch = 0;
}

// Steps 1 to 5 of a dispatch after its note: the record becomes the proof's
// pending candidate when it may begin one.
void hold_pending_locked(const OdRenderArtifactCandidate* record) {
  OdRenderAuthState& s = st();
  // Clearing first means that every early return below leaves nothing pending from an earlier
  // dispatch.
  clear_pending();
  if (!record || !s.armed) return;
  // Ending a completed proof changes the state behind s, so both flags are read again before going
  // on. A scene whose proof is not complete is left to run.
  if (s.proof_complete) {
    od_render_auth_end_completed_proof();
    if (s.scene_active || !s.armed) return;
  } else if (s.scene_active) {
    return;
  }
  // A translated image can begin a proof only as the expected field image; an authenticated movie
  // image is noted as a candidate but is not held here.
  const bool usable = record->artifact_digest_known ? (od_render_runtime_variant_candidate_matches(record) ||
                                                       od_render_runtime_variant_artifact_candidate_matches(record))
                                                    : od_render_auth_expected_field_image(*record);
  if (!usable) return;
  s.pending_candidate = *record;
  s.pending_candidate_valid = 1;
  s.pending_candidate_epoch = s.epoch;
}

// Returning the code lets a caller record a failure and answer false in one expression:
// static_result(5) == 0 is false.
uint32_t static_result(uint32_t code) {
  g_static.last_result = code;
  return code;
}

}  // namespace

bool od_render_auth_candidate_of_this_build(const OdRenderArtifactCandidate& c) {
  return std::memcmp(c.identity.game_sha256, od_render_game_identity, 32) == 0 &&
         std::memcmp(c.identity.manifest_sha256, od_render_manifest_identity, 32) == 0;
}

ArtifactIdentity od_render_auth_candidate_artifact(const OdRenderArtifactCandidate& c) {
  // The candidate's own values go in first, so they stand when the catalogue has no row for the
  // image.
  ArtifactIdentity artifact{c.image_load_address, c.image_size, 0, {}};
  std::memcpy(artifact.image_digest, c.image_code_digest, 32);
  od_render_ui_owner_catalog_artifact_identity(c.image_load_address, c.image_size, c.image_code_digest, &artifact);
  return artifact;
}

int od_render_auth_movie_image_row(const OdRenderArtifactCandidate& c) {
  static const uint8_t kNone[32] = {};
  for (uint32_t i = 0; i < OD_RENDER_MOVIE_IMAGE_COUNT; ++i) {
    const MovieImage& m = kMovieImages[i];
    const uint8_t* digest = od_render_overlay_artifact_image_digests[m.digest_index];
    // An image the build does not carry has a zero digest and matches nothing.
    if (phys(c.image_load_address) == phys(m.address) && c.image_size == m.size &&
        std::memcmp(digest, kNone, 32) != 0 && std::memcmp(c.image_code_digest, digest, 32) == 0)
      return int(i);
  }
  return -1;
}

bool od_render_auth_movie_image_authenticated(const OdRenderArtifactCandidate& c) {
  if (!c.identity_known || !c.image_known || !c.present || c.artifact_digest_known ||
      !od_render_auth_candidate_of_this_build(c))
    return false;
  // The covered code must be the whole image here, unlike the field image, where a part is enough.
  if (phys(c.image_load_address) != phys(c.code_start) || c.image_size != c.code_length) return false;
  return word_in(c.entry_pc, c.code_start, c.code_length) && word_in(c.candidate_pc, c.code_start, c.code_length) &&
         od_render_auth_movie_image_row(c) >= 0;
}

bool od_render_auth_expected_field_image(const OdRenderArtifactCandidate& c) {
  if (!c.identity_known || !c.image_known || !c.present || !od_render_auth_candidate_of_this_build(c)) return false;
  if (phys(c.image_load_address) != phys(kFieldImage) || c.image_size != kFieldImageSize) return false;
  // Both pcs must be the producer entry itself, so a dispatch elsewhere in the field image does
  // not qualify.
  if (phys(c.entry_pc) != phys(kProducerEntry) || phys(c.candidate_pc) != phys(kProducerEntry) || c.code_length == 0)
    return false;
  const uint64_t start = phys(c.code_start), end = start + c.code_length;
  const uint64_t window = phys(kFieldImage), window_end = window + kFieldImageSize;
  if (start < window || end > window_end) return false;
  // Together these bounds require cover from 0x80075B44 up to 0x800781C4. A range starting at the
  // producer entry thus needs a code_length of at least 0x2680.
  return start <= phys(kProducerEntry) && end >= phys(kProducerEntry) + 4 && start <= phys(kCallWindow) &&
         end >= phys(kCallWindowEnd);
}

void od_render_auth_candidates_select(uint32_t index) {
  OdRenderAuthState& s = st();
  int chosen = -1;
  // This path does not look at static_artifact, so the caller must pass a dynamic slot. Passing
  // kSlots asks for the fallback below.
  if (index < kSlots && s.candidates[index].occupied) {
    chosen = int(index);
  } else {
    for (uint32_t i = 0; i < kSlots; ++i) {
      const OdRenderAuthCandidateSlot& slot = s.candidates[i];
      // With dynamic serials 5 and 7 and a static 9, the slot with 7 is chosen. The epoch is not
      // tested here.
      if (slot.occupied && !slot.static_artifact && (chosen < 0 || slot.serial > s.candidates[chosen].serial))
        chosen = int(i);
    }
  }
  if (chosen < 0) {
    s.selected = OdRenderArtifactCandidate{};
    s.selected_capability = CapabilityRef{};
    s.selected_epoch = 0;
    s.selected_index = 0;
    s.selected_valid = s.selected_index_valid = 0;
    return;
  }
  const OdRenderAuthCandidateSlot& slot = s.candidates[chosen];
  s.selected = slot.candidate;
  s.selected_capability = slot.capability;
  s.selected_epoch = slot.epoch;
  s.selected_index = uint32_t(chosen);
  s.selected_valid = s.selected_index_valid = 1;
}

void od_render_auth_candidates_drop_one(uint32_t index, bool retire) {
  OdRenderAuthState& s = st();
  if (index >= kSlots || !s.candidates[index].occupied) return;
  // A copy, because the slot is wiped below while its image and capability are still needed.
  const OdRenderAuthCandidateSlot slot = s.candidates[index];
  if (s.movie_candidate_valid && same_image(s.movie_candidate, slot.candidate)) {
    s.movie_candidate = OdRenderArtifactCandidate{};
    s.movie_candidate_valid = 0;
    s.movie_capability = CapabilityRef{};
  }
  s.candidates[index] = OdRenderAuthCandidateSlot{};
  if (s.occupied_candidates) --s.occupied_candidates;
  // Selecting after the wipe keeps the fallback from choosing the slot being dropped. The
  // capability ends last, when neither the slot nor the selection refers to it.
  if (selected_is(index)) od_render_auth_candidates_select(kSlots);
  end_capability(slot.capability, retire);
}

bool od_render_auth_candidates_drop_overlapping(uint32_t address, uint32_t length) {
  bool any = false;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const OdRenderAuthCandidateSlot& slot = st().candidates[i];
    // Tests the covered code, not the whole image as note_locked does, so a range that touches
    // only the rest of the image leaves the slot in place.
    if (slot.occupied && overlaps(slot.candidate.code_start, slot.candidate.code_length, address, length)) {
      od_render_auth_candidates_drop_one(i, false);
      any = true;
    }
  }
  if (any) clear_authenticated_entry();
  return any;
}

void od_render_auth_candidates_drop_all() {
  OdRenderAuthState& s = st();
  // With the selection invalid from the start, drop_one does not select a successor for each slot.
  // The final select then clears the copied record and capability.
  s.selected_valid = s.selected_index_valid = 0;
  for (uint32_t i = 0; i < kSlots; ++i) od_render_auth_candidates_drop_one(i, false);
  od_render_auth_candidates_select(kSlots);
}

int od_render_auth_candidates_newest_authorizing(uint32_t pc) {
  const OdRenderAuthState& s = st();
  od_render_host_services host{};
  // Without the host's text check static slots authorize nothing, while dynamic ones are judged as
  // usual.
  const bool text_check = od_render_runtime_host_services(&host) && host.native_text_ok;
  int best = -1;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const OdRenderAuthCandidateSlot& slot = s.candidates[i];
    if (!slot_live(slot)) continue;
    const OdRenderArtifactCandidate& c = slot.candidate;
    const bool authorizes =
        slot.static_artifact
            ? text_check && word_in(pc, c.code_start, c.code_length) && host.native_text_ok(pc)
            : od_render_runtime_variant_artifact_candidate_authorizes_pc(&c, pc) ||
                  od_render_authoritative_overlay_artifact_candidate_authorizes_pc(&c, pc) ||
                  (od_render_auth_movie_image_authenticated(c) && word_in(pc, c.code_start, c.code_length)) ||
                  field_image_authorizes(c, pc);
    // Newest means registered last, since a refreshed slot keeps its serial.
    if (authorizes && (best < 0 || slot.serial > s.candidates[best].serial)) best = int(i);
  }
  return best;
}

int od_render_auth_candidates_movie_image(uint32_t row) {
  const OdRenderAuthState& s = st();
  int best = -1;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const OdRenderAuthCandidateSlot& slot = s.candidates[i];
    // The row compares only address, size and digest, so the authentication test is needed for the
    // build identities and the pcs.
    if (!slot_live(slot) || slot.static_artifact || !od_render_auth_movie_image_authenticated(slot.candidate) ||
        od_render_auth_movie_image_row(slot.candidate) != int(row))
      continue;
    if (best < 0 || slot.serial > s.candidates[best].serial) best = int(i);
  }
  return best;
}

// ---- Services slots ----------------------------------------------------------

bool od_render_auth_artifact_capability_for_pc(uint32_t pc, od_render_authority_proof_record* out) {
  const int i = od_render_auth_candidates_newest_authorizing(pc);
  if (i < 0) return false;
  if (out) {
    const OdRenderAuthCandidateSlot& slot = st().candidates[i];
    const CapabilityRef& c = slot.capability;
    *out = od_render_authority_proof_record{slot.serial, c.kind, c.holder, c.capability_id, c.ambient};
  }
  return true;
}

bool od_render_auth_artifact_candidate_for_pc(uint32_t pc, OdRenderArtifactCandidate* out) {
  const OdRenderAuthState& s = st();
  int best = -1;
  for (uint32_t i = 0; i < kSlots; ++i) {
    const OdRenderAuthCandidateSlot& slot = s.candidates[i];
    // Asks only for cover by the candidate's code, not for authorization, so it can find a
    // candidate for a pc that od_render_auth_artifact_capability_for_pc turns down.
    if (!slot_live(slot) || slot.static_artifact || !word_in(pc, slot.candidate.code_start, slot.candidate.code_length))
      continue;
    if (best < 0 || slot.serial > s.candidates[best].serial) best = int(i);
  }
  if (best < 0) return false;
  if (out) *out = s.candidates[best].candidate;
  return true;
}

bool od_render_auth_register_static_artifact(uint32_t pc, uint32_t word, od_render_authority_proof_record* out) {
  // The record is zeroed up front, so a caller never reads an old proof after a failure.
  if (out) *out = od_render_authority_proof_record{};
  ++g_static.attempts;
  g_static.last_pc = pc;
  // With the override on, nothing is registered and the answer is false;
  // od_render_auth_pc_authorized then says yes without needing a slot.
  if (od_render_runtime_variant_no_gates_enabled()) return static_result(1) == 0;
  RuntimeVariantCutoverContract contract{};
  if (!od_render_runtime_variant_native_cutover_contract_lookup(pc, word, &contract)) return static_result(2) == 0;
  if (contract.routine_length == 0) return static_result(3) == 0;
  od_render_host_services host{};
  if (!od_render_runtime_host_services(&host) || !host.native_text_ok) return static_result(4) == 0;
  if (!host.native_text_ok(pc)) return static_result(5) == 0;
  if (!od_render_static_auth_metadata_is_valid()) return static_result(6) == 0;
  bool bound = false, gated = false;
  if (!od_render_static_auth_bind_identity(&bound, &gated) || !bound) return static_result(7) == 0;
  OdRenderAuthState& s = st();
  int index = -1;
  for (uint32_t i = 0; i < kSlots && index < 0; ++i) {
    const OdRenderAuthCandidateSlot& slot = s.candidates[i];
    // Registering the same routine again in one epoch finds its slot, hands out the same serial
    // and capability, and still counts as a success.
    if (slot.occupied && slot.static_artifact && slot.epoch == s.epoch &&
        phys(slot.candidate.code_start) == phys(contract.routine_start) &&
        slot.candidate.code_length == contract.routine_length &&
        std::memcmp(slot.candidate.image_code_digest, contract.routine_sha256, 32) == 0)
      index = int(i);
  }
  if (index < 0) {
    index = first_free_slot();
    // Unlike a note, a registration evicts nothing: with no free slot it fails.
    if (index < 0) return static_result(8) == 0;
    uint64_t serial = 0;
    if (!next_serial(&serial)) {
      // next_serial has just dropped every slot, so the authenticated entry must not outlive them.
      clear_authenticated_entry();
      return static_result(9) == 0;
    }
    ArtifactIdentity artifact{contract.routine_start, contract.routine_length, 0, {}};
    std::memcpy(artifact.image_digest, contract.routine_sha256, 32);
    CapabilityRef cap{};
    if (!register_owner(serial, artifact, &cap)) return static_result(10) == 0;
    // The pcs, identity and known flags stay zero. Image and code range are both the routine, so a
    // later note of an overlapping image drops this slot.
    OdRenderArtifactCandidate c{};
    c.code_start = c.image_load_address = contract.routine_start;
    c.code_length = c.image_size = contract.routine_length;
    std::memcpy(c.image_code_digest, contract.routine_sha256, 32);
    fill_slot(uint32_t(index), c, cap, serial, true);
  }
  const OdRenderAuthCandidateSlot& slot = s.candidates[index];
  if (out) {
    const CapabilityRef& c = slot.capability;
    *out = od_render_authority_proof_record{slot.serial, c.kind, c.holder, c.capability_id, c.ambient};
  }
  ++g_static.successes;
  static_result(0);
  return true;
}

bool od_render_auth_pc_authorized(uint32_t pc) {
  return od_render_runtime_variant_no_gates_enabled() || od_render_auth_candidates_newest_authorizing(pc) >= 0;
}

bool od_render_auth_selected_candidate_authenticated() {
  return od_render_runtime_variant_no_gates_enabled() || selected_authenticated_gated();
}

// ---- Reports from subsystem 1 ------------------------------------------------

void psx_od_render_auth_note_artifact_candidate(const OdRenderArtifactCandidate* record) {
  if (!record) return;
  od_render_auth_lock();
  note_locked(*record);
  od_render_auth_unlock();
}

void psx_od_render_auth_note_candidate_dispatch(const OdRenderArtifactCandidate* record) {
  od_render_auth_producer_capability_note_dispatch(record);
  od_render_auth_lock();
  // Noting comes first, so the slots already reflect this dispatch when hold_pending_locked ends a
  // completed proof or holds the record.
  if (record) note_locked(*record);
  hold_pending_locked(record);
  od_render_auth_unlock();
}

void psx_od_render_auth_static_artifact_diagnostics(uint64_t* attempts, uint64_t* successes, uint32_t* last_pc,
                                                    uint32_t* last_result) {
  if (attempts) *attempts = g_static.attempts;
  if (successes) *successes = g_static.successes;
  if (last_pc) *last_pc = g_static.last_pc;
  if (last_result) *last_result = g_static.last_result;
}
