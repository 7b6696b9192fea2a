// The model repository's packet and descriptor templates: two fixed
// open-addressed tables sharing one epoch, so that a reset forgets every
// template without touching the slots (see model_repository.h).
#include <algorithm>
#include <cstring>

#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_repository_internal.h"

namespace model_repository {
namespace {

constexpr uint32_t kNone = OD_RENDER_LOOKUP_NONE;

// Folds the bits from 13 up into the word number, so adjacent words start in different slots. The
// mask relies on a power-of-two slot count.
uint32_t slot_hash(uint32_t a) { return ((a >> 13) ^ (a >> 2)) & (OD_MODEL_TEMPLATE_SLOTS - 1); }

// A slot left from an earlier epoch counts as empty even while its valid byte is still set.
bool live(const ModelPacketTemplate& t) { return t.valid && t.epoch == state().epoch; }

uint32_t key_of(const ModelPacketTemplate& t, bool by_descriptor) {
  return by_descriptor ? t.descriptor_address : t.packet_address;
}

// The slot that holds the key, or the slot a new template of the key goes
// to; kNone when the probe finds neither.
uint32_t find_slot(TemplateTable& table, uint32_t address, bool by_descriptor) {
  // Reduces any mirror to a word offset in the 2 MB of RAM: 0x80012346 becomes 0x12344.
  const uint32_t key = address & 0x1FFFFCu;
  const uint32_t hit = od_render_lookup_find(table.lookup, table.generation, key, OD_MODEL_TEMPLATE_SLOTS);
  if (hit != kNone && live(table.slots[hit]) && key_of(table.slots[hit], by_descriptor) == key) return hit;
  uint32_t invalid = kNone;
  const uint32_t start = slot_hash(key);
  for (uint32_t i = 0; i < OD_MODEL_TEMPLATE_SLOTS; ++i) {
    const uint32_t slot = (start + i) & (OD_MODEL_TEMPLATE_SLOTS - 1);
    ModelPacketTemplate& t = table.slots[slot];
    // A slot of another epoch ends the probe: removals keep the current epoch, so the key cannot
    // lie further on. An invalid slot passed earlier is reused first. Otherwise this one is
    // claimed, with valid cleared before the new epoch is stamped, or its old contents would turn
    // live.
    if (t.epoch != state().epoch) {
      if (invalid != kNone) return invalid;
      t.valid = 0;
      t.epoch = state().epoch;
      return slot;
    }
    if (!t.valid) {
      // Only remembered, since the key may still sit beyond a removed slot.
      if (invalid == kNone) invalid = slot;
    } else if (key_of(t, by_descriptor) == key) {
      return slot;
    }
  }
  return invalid;
}

// A live template of the key through the lookup only.
const ModelPacketTemplate* lookup_live(TemplateTable& table, uint32_t address, bool by_descriptor) {
  const uint32_t key = address & 0x1FFFFCu;
  const uint32_t hit = od_render_lookup_find(table.lookup, table.generation, key, OD_MODEL_TEMPLATE_SLOTS);
  if (hit == kNone) return nullptr;
  const ModelPacketTemplate& t = table.slots[hit];
  return live(t) && key_of(t, by_descriptor) == key ? &t : nullptr;
}

// Chain links hold slot + 1, so 0 can end a chain: slot 5 is stored as 6. The head is found from
// the slot's descriptor address, so this must run before that address is overwritten.
void unlink(uint32_t slot) {
  State& s = state();
  uint16_t* link = &s.chain_heads[slot_hash(s.packets.slots[slot].descriptor_address)];
  while (*link) {
    if (*link == slot + 1) {
      *link = s.packets.slots[slot].next_in_chain;
      s.packets.slots[slot].next_in_chain = 0;
      return;
    }
    link = &s.packets.slots[*link - 1].next_in_chain;
  }
}

void remove_from(TemplateTable& table, uint32_t slot, bool by_descriptor) {
  ModelPacketTemplate& t = table.slots[slot];
  od_render_lookup_remove(table.lookup, table.generation, key_of(t, by_descriptor), slot);
  if (table.count) --table.count;
  // The epoch stays current, which makes the slot a gap that find_slot steps over instead of
  // stopping at. The release order publishes the writes above it first.
  __atomic_store_n(&t.valid, uint8_t{0}, __ATOMIC_RELEASE);
}

void remove_packet(uint32_t slot) {
  unlink(slot);
  remove_from(state().packets, slot, false);
}

}  // namespace

void invalidate_templates(uint32_t c, uint32_t last) {
  State& s = state();
  // Starts 36 bytes early to catch packets that begin below the range: 256 gives 220. The floor of
  // 39 keeps the subtraction from wrapping, so 10 gives 0.
  for (uint32_t w = (std::max(c, 39u) - 36) & ~3u; w <= last; w += 4) {
    // Removal leaves these bits set until a reset, so a set bit means only that a template may be
    // here; the lookup decides.
    if (!bit_test(s.packets.words, w)) continue;
    const ModelPacketTemplate* t = lookup_live(s.packets, w, false);
    if (!t) continue;
    const uint32_t slot = uint32_t(t - s.packets.slots);
    const uint32_t descriptor = t->descriptor_address;
    remove_packet(slot);
    const ModelPacketTemplate* d = lookup_live(s.descriptors, descriptor, true);
    // A later store may have given the same descriptor to another packet; that newer entry must
    // stay.
    if (d && d->packet_address == w) remove_from(s.descriptors, uint32_t(d - s.descriptors.slots), true);
  }
  // The same scan with a reach of 8 bytes: 256 gives 248, and anything below 12 gives 0.
  for (uint32_t w = (std::max(c, 11u) - 8) & ~3u; w <= last; w += 4) {
    if (!bit_test(s.descriptors.words, w)) continue;
    for (uint16_t link = s.chain_heads[slot_hash(w)]; link;) {
      const uint32_t slot = link - 1u;
      // Read before the removal, because unlink zeroes this slot's link. The chain also carries
      // other descriptors with the same hash, hence the address test below.
      link = s.packets.slots[slot].next_in_chain;
      if (live(s.packets.slots[slot]) && s.packets.slots[slot].descriptor_address == w) remove_packet(slot);
    }
    if (const ModelPacketTemplate* d = lookup_live(s.descriptors, w, true))
      remove_from(s.descriptors, uint32_t(d - s.descriptors.slots), true);
  }
}

// Changes the epoch alone; lookups, bit maps and chains stay. With 0xFFFFFFFF the next reset takes
// the wrap path.
void model_repository_set_template_epoch(uint32_t epoch) { state().epoch = epoch; }

}  // namespace model_repository

using namespace model_repository;

int od_render_model_repository_store_template(const ModelPacketTemplate* source) {
  if (!source || !source->valid) return 0;
  State& s = state();
  const uint32_t p = find_slot(s.packets, source->packet_address, false);
  // Both slots are found before either template is written, so a full table cannot leave half a
  // pair.
  const uint32_t d = find_slot(s.descriptors, source->descriptor_address, true);
  if (p == OD_RENDER_LOOKUP_NONE || d == OD_RENDER_LOOKUP_NONE) return 0;
  ModelPacketTemplate& packet = s.packets.slots[p];
  const bool packet_was_live = live(packet);
  // find_slot returns a live slot only for the same key, so this replaces that packet. Its old
  // chain link must go while the old descriptor address is still there.
  if (packet_was_live) {
    od_render_lookup_remove(s.packets.lookup, s.packets.generation, packet.packet_address, p);
    unlink(p);
  }
  packet = *source;
  packet.packet_address &= 0x1FFFFCu;
  packet.descriptor_address &= 0x1FFFFCu;
  packet.epoch = s.epoch;
  uint16_t& head = s.chain_heads[slot_hash(packet.descriptor_address)];
  packet.next_in_chain = head;
  head = uint16_t(p + 1);
  od_render_lookup_put(s.packets.lookup, s.packets.generation, packet.packet_address, p);
  bit_set(s.packets.words, packet.packet_address);

  ModelPacketTemplate& descriptor = s.descriptors.slots[d];
  const bool descriptor_was_live = live(descriptor);
  if (descriptor_was_live)
    od_render_lookup_remove(s.descriptors.lookup, s.descriptors.generation, descriptor.descriptor_address, d);
  descriptor = packet;
  // The copied link belongs to the packet chains; descriptor slots are never chained.
  descriptor.next_in_chain = 0;
  od_render_lookup_put(s.descriptors.lookup, s.descriptors.generation, descriptor.descriptor_address, d);
  bit_set(s.descriptors.words, descriptor.descriptor_address);
  // Replacing a live template leaves the count unchanged.
  if (!packet_was_live) ++s.packets.count;
  if (!descriptor_was_live) ++s.descriptors.count;
  return 1;
}

namespace {

// Mode 2 also demands a proof check: without a validate service, or when it fails, the result is
// null, though the template stays stored.
const ModelPacketTemplate* find_checked(TemplateTable& table, uint32_t address, bool by_descriptor, uint32_t mode,
                                        const ModelRepositoryServices* services) {
  const ModelPacketTemplate* t = lookup_live(table, address, by_descriptor);
  if (!t || mode != 2) return t;
  const od_render_producer_proof_services* p = services ? services->proof : nullptr;
  return p && p->validate && p->validate(&t->proof) ? t : nullptr;
}

void reset_table(TemplateTable& table) {
  table.count = 0;
  od_render_lookup_reset(table.lookup, &table.generation);
  std::memset(table.words, 0, sizeof table.words);
}

}  // namespace

// The result points into the table itself, so a later store, invalidation or reset can change what
// it shows.
const ModelPacketTemplate* od_render_model_repository_find_packet_template(uint32_t packet_address, uint32_t mode,
                                                                           const ModelRepositoryServices* services) {
  return find_checked(state().packets, packet_address, false, mode, services);
}

const ModelPacketTemplate* od_render_model_repository_find_descriptor_template(
    uint32_t descriptor_address, uint32_t mode, const ModelRepositoryServices* services) {
  return find_checked(state().descriptors, descriptor_address, true, mode, services);
}

// Tests presence only; the proof is not validated.
int od_render_model_repository_packet_template_present(uint32_t packet_address) {
  return lookup_live(state().packets, packet_address, false) ? 1 : 0;
}

int od_render_model_repository_descriptor_template_present(uint32_t descriptor_address) {
  return lookup_live(state().descriptors, descriptor_address, true) ? 1 : 0;
}

void od_render_model_repository_reset_templates(void) {
  State& s = state();
  reset_table(s.packets);
  reset_table(s.descriptors);
  // Store unlinks only live slots, so a head kept across the reset could lead to a slot that is
  // then linked again.
  std::memset(s.chain_heads, 0, sizeof s.chain_heads);
  // Restarting the count would revive slots stamped with early epochs, so all are zeroed first.
  // Epoch 1 differs from the 0 they then carry.
  if (s.epoch == 0xFFFFFFFFu) {
    std::memset(s.packets.slots, 0, sizeof s.packets.slots);
    std::memset(s.descriptors.slots, 0, sizeof s.descriptors.slots);
    s.epoch = 1;
    return;
  }
  ++s.epoch;
}

uint32_t od_render_model_repository_template_epoch(void) { return state().epoch; }
