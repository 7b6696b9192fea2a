// Producer code capabilities and the motion grant (see producer_capabilities.h).
#include "game/authority/proofs/producer_capabilities.h"

#include <cstring>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/proofs/motion_source.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/producers/motion/motion_records.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"

namespace {

// Ties each producer routine to a registered code capability and answers from it whether motion or
// a native call is allowed. A noted dispatch at a producer's entry is checked against the build
// and live RAM, and fills that producer's slot; grants and call-site checks only read slots filled
// this way. A slot counts only in the epoch it was registered in, and code changes or
// invalidations drop it. The epoch and the capability generation live in the shared authority
// state.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
// Written into the descriptor at registration and asked for again at validation, so both uses must
// stay equal.
constexpr uint32_t kLifetimeClass = 3;

enum MotionNote : uint32_t {
  kRequest = 0,
  kNotApplicable = 1,
  kNoProducer = 2,
  kCodeChanged = 3,
  kCapabilityRefused = 4,
  kGranted = 5,
  kDispatchSeen = 6,
  kDispatchRefused = 7,
  kRegistered = 8,
};

// Indexed like g_rows. A zeroed slot means no capability.
OdRenderProducerCapabilitySlot g_slots[OD_RENDER_PRODUCER_COUNT];
// Number of the latest registration attempt. Dropping slots does not reset it, so each new
// capability gets a fresh holder value.
uint64_t g_code_serial;
// The producer table and the first words (the build's, unless a test set
// others).
const OdRenderProducerRow* g_rows = od_render_producer_rows;
// Indexed like g_rows; 0 means the build has no such routine.
const uint32_t* g_first_words = od_render_producer_first_words;

uint32_t phys(uint32_t a) { return a & kPhys; }

// The producer whose entry is pc, or -1.
int producer_at_entry(uint32_t pc) {
  for (int i = 0; i < OD_RENDER_PRODUCER_COUNT; ++i)
    if (phys(g_rows[i].entry) == phys(pc)) return i;
  return -1;
}

// The producer whose routine holds pc, or -1.
int producer_holding(uint32_t pc) {
  for (int i = 0; i < OD_RENDER_PRODUCER_COUNT; ++i) {
    const uint32_t e = phys(g_rows[i].entry);
    // The lower bound is checked first so the subtraction cannot wrap. The end is exclusive: entry
    // plus size is already outside.
    if (phys(pc) >= e && phys(pc) - e < g_rows[i].size) return i;
  }
  return -1;
}

using ReadWord = uint32_t (*)(uint32_t);

// Null when the host services are not available. Callers must treat that as unproven code, as
// first_word_intact does.
ReadWord host_read_word() {
  od_render_host_services services{};
  return od_render_runtime_host_services(&services) ? services.read_word : nullptr;
}

// The routine's first word is still the one the build translated (a
// producer the build does not carry never matches).
bool first_word_intact(ReadWord read, int producer) {
  const uint32_t expected = g_first_words[producer];
  return read && expected != 0 && read(g_rows[producer].entry) == expected;
}

bool capability_valid(const OdRenderProducerCapabilitySlot& slot, uint64_t epoch) {
  return od_render_resource_capability_validate(&slot.capability, kLifetimeClass, epoch, nullptr) == 0;
}

// The cheap slot checks come first, so the registry is asked only about a capability of this
// epoch.
bool slot_current(const OdRenderProducerCapabilitySlot& slot, uint64_t epoch) {
  return slot.valid && slot.epoch == epoch && capability_valid(slot, epoch);
}

// Retires the slot's capability and clears it: whether it was valid.
bool drop(OdRenderProducerCapabilitySlot& slot) {
  // The validity and the capability are read before the slot is cleared, since c refers into the
  // slot. Dropping an empty slot retires nothing and returns false.
  const bool was_valid = slot.valid != 0;
  const CapabilityRef& c = slot.capability;
  if (c.capability_id != 0) od_render_resource_capability_retire(c.kind, c.holder, c.capability_id, c.ambient);
  slot = OdRenderProducerCapabilitySlot{};
  return was_valid;
}

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The dispatch names a translated image below 2 MiB that holds the whole
// routine, was dispatched inside it, carries the build's identities and a
// code digest, and the routine's first word in RAM is the build's.
bool qualifies(const OdRenderArtifactCandidate& r, int producer, ReadWord read) {
  if (!r.identity_known || !r.image_known || !r.present || r.artifact_digest_known) return false;
  const uint32_t image = r.image_load_address, size = r.image_size;
  // The mask demands word alignment and an address below 2 MiB while ignoring the segment bits:
  // 0x801D3000 passes, 0x80200000 does not.
  if ((image & 0x1FE00003u) != 0 || size == 0 || size > 0x200000u - phys(image)) return false;
  if (phys(r.code_start) != phys(image) || r.code_length != size) return false;
  const uint32_t entry = phys(g_rows[producer].entry);
  const uint32_t length = g_rows[producer].size;
  // Checking length against size first keeps size - length from wrapping.
  if (entry < phys(image) || length > size || entry - phys(image) > size - length) return false;
  if (phys(r.candidate_pc) < entry || phys(r.candidate_pc) - entry >= length) return false;
  return od_render_auth_candidate_of_this_build(r) && !all_zero(r.image_code_digest, 32) && first_word_intact(read, producer);
}

// Compares the image, not the dispatched PC, so entering the same image again keeps the
// capability.
bool same_dispatch(const OdRenderArtifactCandidate& a, const OdRenderArtifactCandidate& b) {
  return a.present == b.present && a.image_load_address == b.image_load_address && a.image_size == b.image_size &&
         std::memcmp(a.image_code_digest, b.image_code_digest, 32) == 0;
}

// Reads the routine and registers its importer capability into the slot.
void register_code(OdRenderProducerCapabilitySlot& slot, const OdRenderArtifactCandidate& r, int producer,
                   ReadWord read, uint64_t epoch) {
  // The caller must have checked that the routine fits the code buffer and that the slot is empty.
  const OdRenderProducerRow& row = g_rows[producer];
  uint8_t code[OD_RENDER_PRODUCER_MAX_CODE_BYTES];
  for (uint32_t offset = 0; offset < row.size; offset += 4) {
    const uint32_t w = read(row.entry + offset);
    // Splits the word in guest byte order, lowest byte first, whatever the host's order:
    // 0x27BDFFE8 becomes E8 FF BD 27. The copy is cut short when the size is not a multiple of 4.
    const uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    std::memcpy(code + offset, bytes, row.size - offset < 4 ? row.size - offset : 4);
  }
  ++g_code_serial;
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  // The serial occupies the low 40 bits. A larger one would run into the tag, hence the serial
  // limit checked before registration.
  desc.holder = uint64_t(OD_RENDER_PRODUCER_CAPABILITY_TAG) << 40 | g_code_serial;
  desc.authority_level = 4;
  desc.lifetime_class = kLifetimeClass;
  desc.owner_scope = epoch;
  desc.access = 1;
  std::memcpy(desc.resource_identity.bytes, r.image_code_digest, 32);
  // Offset of the routine within its image; qualifies has made sure that it is not negative.
  desc.locator = phys(row.entry) - phys(r.image_load_address);
  desc.resource_size = row.size;
  desc.resource_digest = od_render_resource_digest(code, row.size);
  desc.importer_artifact.image_base = r.image_load_address;
  desc.importer_artifact.image_size = r.image_size;
  std::memcpy(desc.importer_artifact.image_digest, r.image_code_digest, 32);
  CapabilityRef ref{};
  // Non-zero is a refusal. The slot then stays empty, although the serial has been used up.
  if (od_render_resource_capability_register(&desc, &ref) != 0) {
    od_render_motion_note(kCapabilityRefused, row.entry);
    return;
  }
  slot.capability = ref;
  slot.candidate = r;
  slot.epoch = epoch;
  slot.valid = 1;
  od_render_motion_note(kRegistered, row.entry);
}

bool native_mode_with_work() { return od_render_auth_state().mode == 2 && od_render_native_work_enabled(); }

// A call site whose producer holds a current capability, with its first
// word, the expected call at the site and a NOP in the delay slot.
bool call_site_authorized(uint32_t pc) {
  const ReadWord read = host_read_word();
  if (!native_mode_with_work() || !read) return false;
  const int producer = producer_holding(pc);
  if (producer < 0 || !slot_current(g_slots[producer], od_render_auth_state().epoch)) return false;
  // Reads through the 0x80000000 segment whatever form the PC came in.
  const uint32_t site = phys(pc) | 0x80000000u;
  // On MIPS the instruction after a call runs before the callee. Requiring a zero word there, a
  // NOP, means that skipping the guest call loses no other work.
  return first_word_intact(read, producer) && read(site) == OD_RENDER_PRODUCER_CALL_WORD && read(site + 4) == 0;
}

}  // namespace

void od_render_auth_producer_capability_note_dispatch(const OdRenderArtifactCandidate* record) {
  if (!record || !od_render_native_work_enabled()) return;
  const int producer = producer_at_entry(record->entry_pc);
  if (producer < 0) return;
  od_render_motion_note(kDispatchSeen, record->entry_pc);
  OdRenderAuthState& st = od_render_auth_state();
  OdRenderProducerCapabilitySlot& slot = g_slots[producer];
  const ReadWord read = host_read_word();
  // A dispatch that does not qualify also takes away a capability granted earlier.
  if (!qualifies(*record, producer, read)) {
    drop(slot);
    od_render_motion_note(kDispatchRefused, record->entry_pc);
    return;
  }
  if (slot.valid) {
    // Repeated dispatches of the same image in the same epoch end here, without another
    // registration or generation change.
    if (slot.epoch == st.epoch && same_dispatch(slot.candidate, *record) && capability_valid(slot, st.epoch)) return;
    // Replacing a filled slot moves the generation, which motion grants carry. A first
    // registration leaves it as it is.
    st.producer_capability_generation = od_render_auth_advance(st.producer_capability_generation);
  }
  drop(slot);
  if (g_code_serial >= OD_RENDER_PRODUCER_CAPABILITY_SERIAL_MAX ||
      g_rows[producer].size > OD_RENDER_PRODUCER_MAX_CODE_BYTES)
    return;
  register_code(slot, *record, producer, read, st.epoch);
}

bool od_render_auth_producer_capabilities_drop_overlapping(uint32_t address, uint32_t length) {
  // The sums are 64-bit, so a range near the top cannot wrap. For a routine at 0x1000 to 0x1020, a
  // write of 8 bytes at 0xFFC drops it and one at 0x1020 does not.
  const uint64_t lo = phys(address), hi = lo + length;
  bool dropped_valid = false;
  for (int i = 0; i < OD_RENDER_PRODUCER_COUNT; ++i) {
    const uint64_t e = phys(g_rows[i].entry);
    if (g_slots[i].valid && lo < e + g_rows[i].size && e < hi) dropped_valid |= drop(g_slots[i]);
  }
  return dropped_valid;
}

bool od_render_auth_producer_capabilities_drop_all() {
  bool dropped_valid = false;
  // The |= always evaluates drop; a short-circuiting || would leave later slots filled after the
  // first valid one.
  for (OdRenderProducerCapabilitySlot& slot : g_slots) dropped_valid |= drop(slot);
  return dropped_valid;
}

const OdRenderProducerCapabilitySlot* od_render_auth_producer_capability_slot(uint32_t producer) {
  return producer < OD_RENDER_PRODUCER_COUNT ? &g_slots[producer] : nullptr;
}

uint64_t od_render_auth_producer_capability_serial() { return g_code_serial; }
void od_render_auth_producer_capability_set_serial(uint64_t serial) { g_code_serial = serial; }

// A null argument restores the build's table. Slots already filled are not touched, so tests that
// switch tables should drop them first.
void od_render_auth_producer_capability_set_table(const OdRenderProducerRow* rows, const uint32_t* first_words) {
  g_rows = rows ? rows : od_render_producer_rows;
  g_first_words = first_words ? first_words : od_render_producer_first_words;
}

bool psx_od_render_motion_source(uint32_t pc, OdRenderMotionSource* out) {
  od_render_motion_note(kRequest, pc);
  const OdRenderAuthState& st = od_render_auth_state();
  if (!out || !native_mode_with_work() || st.epoch == 0) {
    od_render_motion_note(kNotApplicable, pc);
    return false;
  }
  const int producer = producer_holding(pc);
  if (producer < 0 || !g_slots[producer].valid || g_slots[producer].epoch != st.epoch) {
    od_render_motion_note(kNoProducer, pc);
    return false;
  }
  OdRenderProducerCapabilitySlot& slot = g_slots[producer];
  // The word is read from RAM on each request, so overwritten code is caught even when no
  // invalidation was reported.
  if (!first_word_intact(host_read_word(), producer)) {
    drop(slot);
    od_render_motion_note(kCodeChanged, pc);
    return false;
  }
  if (!capability_valid(slot, st.epoch)) {
    od_render_motion_note(kCapabilityRefused, pc);
    return false;
  }
  PresentationDiagnostics presentation{};
  od_render_semantic_presentation_diagnostics(&presentation);
  // The grant names the next VBlank, and UINT64_MAX has no successor: adding 1 would wrap to 0.
  if (presentation.epoch == 0 || presentation.guest_vblank == UINT64_MAX) return false;
  *out = OdRenderMotionSource{slot.capability, presentation.epoch, st.epoch, st.producer_capability_generation,
                              presentation.guest_vblank + 1, 0};
  od_render_motion_note(kGranted, pc);
  return true;
}

// Only these three call sites are accepted, and each must still pass the live code check. The two
// unnamed arguments have no influence.
bool od_render_battle_geometry_authorizes_call(uint32_t pc, uint32_t, uint32_t) {
  const uint32_t p = phys(pc);
  if (p != 0x0009F6BCu && p != 0x000A0064u && p != 0x000A4AE4u) return false;
  return call_site_authorized(pc);
}

bool od_render_battling_model_authorizes_call(uint32_t pc) {
  return phys(pc) == 0x0008A6E0u && call_site_authorized(pc);
}
