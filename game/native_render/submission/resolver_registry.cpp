/*
 * Answers a miss of the native stream by asking the registered resolvers in turn, and caches which
 * one answered. A resolve first follows the packet's hint, then runs through the families, then
 * tries the shared packet, and writes the outcome back as a new hint. The table and the hints are
 * shared state: nothing resolves until a table is registered, and a family hint is an index into
 * that table, so unregistering drops both together.
 */
#include "game/native_render/submission/resolver_registry.h"

#include <cstring>

namespace {

MissResolverTable g_table;
bool g_registered = false;
ResolverHint g_hints[OD_RENDER_RESOLVER_HINTS];

bool complete(const MissResolverTable& t) {
  for (MissFamilyResolver f : t.families)
    if (!f) return false;
  return t.shared_packet && t.sequence && t.generation && t.visual_state;
}

bool same(const MissResolverTable& a, const MissResolverTable& b) {
  for (uint32_t i = 0; i < OD_RENDER_RESOLVER_FAMILIES; ++i)
    if (a.families[i] != b.families[i]) return false;
  return a.shared_packet == b.shared_packet && a.sequence == b.sequence && a.generation == b.generation &&
         a.visual_state == b.visual_state;
}

ResolverHint& slot_of(uint32_t address) {
  // The segment bits are dropped, so 0x80001000 and 0x00001000 share a slot. A multiple of 4 keeps
  // its two low bits zero through the multiplication, so the upper half is folded in before the
  // mask. Different addresses can land in one slot, where the later hint replaces the earlier, so
  // a reader must compare the stored address.
  const uint32_t m = (address & 0x1FFFFFFFu) * 0x9E3779B1u;
  return g_hints[(m ^ (m >> 16)) & (OD_RENDER_RESOLVER_HINTS - 1)];
}

void store(const ResolverHint& hint) { slot_of(hint.address) = hint; }

bool fits(uint64_t id) { return (id >> 32) == 0; }

}  // namespace

bool od_render_resolver_registry_register(const MissResolverTable* table) {
  if (!table || !complete(*table) || g_registered) return false;
  g_table = *table;
  g_registered = true;
  return true;
}

bool od_render_resolver_registry_unregister(const MissResolverTable* table) {
  if (!table || !g_registered || !same(*table, g_table)) return false;
  g_table = MissResolverTable{};
  g_registered = false;
  od_render_resolver_registry_reset();
  return true;
}

void od_render_resolver_registry_reset(void) { std::memset(g_hints, 0, sizeof g_hints); }

void od_render_resolver_registry_hint_put(uint64_t address, uint32_t kind) {
  // Before registration and after unregistering, generation is null and the hint is dropped.
  if (!fits(address) || kind == 0 || !g_table.generation) return;
  ResolverHint h{};
  h.address = uint32_t(address) & 0x1FFFFFFFu;
  h.kind = uint8_t(kind);
  h.generation = g_table.generation(nullptr);
  h.valid = 1;
  store(h);
}

ResolverHint od_render_resolver_registry_hint(uint32_t address) { return slot_of(address); }

bool od_render_resolver_registry_resolve(const GuestRenderNativeStreamMissRequest* r,
                                         GuestRenderNativeStreamVisualId* out_visual, GpuSemanticDraw* out) {
  if (!g_registered || !r || !out_visual || !out || r->gp0_source_kind == 0 || r->word_count == 0 || r->opcode < 32)
    return false;
  const uint64_t l = g_table.sequence(r, out_visual) + 1;
  const uint32_t m = g_table.visual_state();
  *out_visual = {l, m};
  GuestRenderNativeStreamMissRequest local = *r;
  // A request without a scene gets the next visual, one past the last sequence. A hit returns this
  // visual; a miss leaves the caller with the sequence and visual state written above.
  if (local.visual.scene_id == 0) local.visual = {l, 0};
  const GuestRenderNativeStreamVisualId answer = local.visual;

  bool families = true;
  if (fits(r->command_id)) {
    const ResolverHint& h = slot_of(uint32_t(r->command_id));
    if (h.valid && h.address == (uint32_t(r->command_id) & 0x1FFFFFFFu)) {
      bool hit = false;
      if (h.kind >= 1 && h.kind <= OD_RENDER_RESOLVER_FAMILIES) {
        hit = g_table.families[h.kind - 1](&local, out);
      } else if (h.kind == OD_RENDER_HINT_SHARED_PACKET) {
        hit = od_render_shared_packet_resolve(&local, out_visual, out, g_table.shared_packet);
      } else if (h.kind == OD_RENDER_HINT_NEGATIVE) {
        // A negative hint holds for the same generation and the same command shape. It skips the
        // families, but the shared packet is still tried below.
        families = !(h.generation == g_table.generation(r) && h.source_base == r->source_base &&
                     h.word_count == uint32_t(r->word_count) && h.opcode == uint8_t(r->opcode) &&
                     h.gp0_source_kind == uint8_t(r->gp0_source_kind));
      }
      // When the remembered resolver now refuses, the full search below runs and its outcome
      // replaces the hint.
      if (hit) {
        *out_visual = answer;
        return true;
      }
    }
  }
  if (families) {
    for (uint32_t k = 0; k < OD_RENDER_RESOLVER_FAMILIES; ++k) {
      if (g_table.families[k](&local, out)) {
        od_render_resolver_registry_hint_put(r->command_id, k + 1);
        *out_visual = answer;
        return true;
      }
    }
  }
  if (od_render_shared_packet_resolve(&local, out_visual, out, g_table.shared_packet)) {
    od_render_resolver_registry_hint_put(r->command_id, OD_RENDER_HINT_SHARED_PACKET);
    *out_visual = answer;
    return true;
  }
  if (fits(r->command_id)) {
    ResolverHint h{};
    h.address = uint32_t(r->command_id) & 0x1FFFFFFFu;
    h.word_count = uint32_t(r->word_count);
    h.source_base = r->source_base;
    h.generation = g_table.generation(nullptr);
    h.kind = OD_RENDER_HINT_NEGATIVE;
    h.opcode = uint8_t(r->opcode);
    h.gp0_source_kind = uint8_t(r->gp0_source_kind);
    h.valid = 1;
    store(h);
  }
  return false;
}
