#include "world_models_scene.h"

#include "game/native_render/resources/resource_repository.h"
#include "game/producers/motion/motion_records.h"
#include "motion_record_fixture.h"

namespace world_models_test {

namespace doubles = world_map_doubles;

Record g;

WorldModelsHookServices services() {
  return WorldModelsHookServices{
      [](uint32_t, MotionScope* out) {
        if (!g.scope) return false;
        *out = motion_test::scope(g.frame_serial);
        return true;
      },
      &g,
      [] { return g.permission; },
      [](uint64_t* t) {
        *t = g.token;
        return g.token != 0;
      },
      readable,
      [](uint32_t sp) { return sp != 0; },
      []() -> uint64_t { return g.anchor_scene; },
      [](const WorldModelFramePrimitive* p) { return int32_t(p->index_in_object); },
      [](void*, const void*) { ++g.forwards; },
      [](const RenderPrimitive* p, uint32_t packet, uint32_t key, uint32_t header, uint32_t id) {
        g.guest.push_back({packet, key, header, id, p->triangle_count, p->reserved});
        return true;
      },
      [](const WorldModelVertexRecord* r, uint32_t header, uint32_t id, const WorldModelsOrderingDescriptor* o) {
        g.native.push_back({r->packet, header, id, *o});
        return !g.refuse_native;
      },
      [] { ++g.notices; },
  };
}

void Scene::build(uint32_t objects, const std::vector<Group>& groups, bool reset_resources, bool drawable) {
  g = Record{};
  od_render_world_models_reset();
  if (reset_resources) {
    od_render_motion_reset();
    od_render_resource_repository_reset();
    motion_test::forget_capability();
  }
  world_map_doubles::reset();
  w.groups = groups;
  w.write_model();
  // The header's vertex table, which only the models' motion reads.
  poke16(kHeader + 2, 24);
  poke32(kHeader + 8, 0x80061000);
  w.run_initializer();
  // The copy routine moves a whole area to the one that follows it.
  for (uint32_t o = 1; o < objects; ++o) w.run_copy(kArea + o * w.area_size, kArea + (o - 1) * w.area_size, w.area_size);
  w.ctx.gpr[29] = kStack;
  w.ctx.gpr[31] = kModelsCaller;
  for (uint32_t n = 0; n < 2; ++n)
    for (uint32_t k = 0; k < 3; ++k) poke32(kNodes[n] + 52 + 4 * k, 0x4E000000 + 16 * n + k);
  // An ordering table as the game clears it: each entry links to the one
  // before, the first ends the list.
  for (uint32_t s = 0; s < kSlots; ++s)
    poke32(kOrderingTable + 4 * s, s ? (kOrderingTable + 4 * (s - 1)) & 0xFFFFFF : 0x00FFFFFF);
  state_frame(objects, drawable);
}

// What the builder computes for the frame: each object's whole packet area drawn,
// interpolated and linked, word 1 of every packet rewritten.
void Scene::state_frame(uint32_t objects, bool drawable) {
  doubles::Frame& f = doubles::frame();
  f.ordering_base = 40;
  f.ordering_halfword = 0x1234;
  f.ordering_slot = 7;
  f.capture.world_view.rotation[0][0] = f.capture.world_view.rotation[1][1] = 4096;
  f.capture.world_view.rotation[2][2] = 4096;
  f.capture.world_view.translation[2] = 2000;
  f.capture.wrap[0] = 4096 * 8;
  f.capture.wrap[1] = 4096 * 4;
  f.capture.wrap[2] = 64;
  f.capture.wrap[3] = 32;
  f.capture.screen_offset_x = 160 << 16;
  f.capture.screen_offset_y = 120 << 16;
  f.capture.projection_distance = 300;
  f.capture.object_array = kObjects;
  f.nodes = {kNodes[0], kNodes[1]};
  f.links.resize(2);
  for (uint32_t l = 0; l < 2; ++l) {
    f.links[l].node = kNodes[l];
    f.links[l].translation[0] = 100 + 50 * int32_t(l);
    f.links[l].rotation[0] = f.links[l].rotation[4] = f.links[l].rotation[8] = 4096;
  }
  for (uint32_t o = 0; o < objects; ++o) {
    const uint32_t area = kArea + o * w.area_size;
    WorldModelObjectDescriptor d{};
    d.header = kHeader;
    d.packet_areas[0] = d.packet_areas[1] = area;
    d.rotation[0] = d.rotation[4] = d.rotation[8] = 4096;
    d.translation[0] = 10 + 20 * int32_t(o);
    d.translation[2] = -30;
    if (o == 1) d.links[0] = 0, d.links[1] = 1, d.chain_length = 2;
    f.objects.push_back(d);
    Host3dMatrix m{};
    m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = 4096;
    m.translation[0] = d.translation[0];
    f.matrices.push_back(m);
    WorldModelDrawObject obj{};
    obj.interpolated = obj.linked = 1;
    obj.first_primitive = uint32_t(f.primitives.size());
    obj.primitive_count = uint32_t(w.packets.size());
    obj.count = uint16_t(3 + o);
    obj.ordering_base = kOrderingTable;
    for (uint32_t i = 0; i < 5; ++i) obj.guest_words[i] = 0xAB000000 + 0x100 * o + i;
    f.draw_objects.push_back(obj);
    for (uint32_t k = 0; k < w.packets.size(); ++k) {
      const Packet& p = w.packets[k];
      WorldModelFramePrimitive prim{};
      prim.header = kHeader;
      prim.area_base = area;
      prim.packet = p.address - kArea + area;
      prim.source = p.source;
      prim.descriptor_index = o;
      prim.draw_object_index = o;
      prim.index_in_object = k;
      prim.type = p.type;
      prim.mode = uint8_t(k % 3);
      prim.word_count = uint8_t(p.words.size());
      for (int c = 0; c < 4; ++c) {
        prim.vertices[c][0] = int16_t(20 + 40 * k + (c & 1) * 30);
        prim.vertices[c][1] = int16_t(30 + 100 * o + (c >> 1) * 30);
        prim.vertex_numbers[c] = uint16_t(4 * k + c);
      }
      f.anchors.push_back({o << 16, prim.packet, uint32_t(f.primitives.size()), 0});
      f.primitives.push_back(prim);
      WorldModelVertexRecord r{};
      r.packet = prim.packet;
      r.word_count = prim.word_count;
      for (uint32_t i = 0; i < r.word_count; ++i) r.words[i] = p.words[i];
      if (drawable) {
        // The guest draws the doubles' flat polygon: colour word, then
        // each corner's position.
        const bool quad = (prim.type & 8) != 0;
        r.words[1] = (quad ? 0x28000000u : 0x20000000u) | world_map_doubles::colour_of(prim);
        for (uint32_t c = 0; c < (quad ? 4u : 3u) && c + 2 < r.word_count; ++c)
          r.words[2 + c] = uint32_t(uint16_t(prim.vertices[c][1])) << 16 | uint16_t(prim.vertices[c][0]);
        r.word_mask = r.update_mask = (1u << r.word_count) - 1;
      } else {
        r.words[1] = 0x0F000000 + (prim.packet & 0xFFFF);
        r.word_mask = r.update_mask = 0x3;
      }
      r.ordering_slot = k % kSlots;
      r.interpolated[0] = r.interpolated[1] = 1;
      r.link_count = r.linked = 1;
      f.records.push_back(r);
    }
  }
}

// The guest's drawing as prepare predicted it: packet words, the links,
// the counters and the six words; then the routine's frame on the stack.
bool Scene::play_guest() {
  WorldModelsPrediction p{};
  uint32_t sp = 0;
  if (!od_render_world_models_pending_metadata_copy(nullptr, &sp, nullptr, &p)) return false;
  for (uint32_t i = 0; i < p.primitive_count; ++i) {
    uint32_t packet = 0, words[OD_WORLD_MODELS_MAX_WORDS], count = 0, mask = 0;
    if (!od_render_world_models_pending_packet_copy(i, &packet, words, 13, &count, &mask)) return false;
    for (uint32_t k = 0; k < count; ++k)
      if ((mask >> k) & 1) poke32(packet + 4 * k, words[k]);
  }
  for (uint32_t s = 0; s < kSlots; ++s) {
    uint32_t address = 0, word = 0;
    if (!od_render_world_models_pending_ot_copy(s, &address, &word)) return false;
    poke32(address, word);
  }
  poke32(0x800595C0, p.counter_totals[0]);
  poke32(0x80059578, p.counter_totals[1]);
  for (uint32_t i = 0; i < 6; ++i) poke32(kGuestWords[i], p.guest_words[i]);
  w.ctx.gpr[29] = sp - 64;
  poke32(sp - 8, p.ra);
  return true;
}

const MotionAuthorityRecord* authority(uint64_t entity) {
  static MotionAuthorityRecord r;
  for (uint32_t i = 0; motion_records_authority_copy(i, &r); ++i)
    if (r.resource_id && r.entity_key == entity) return &r;
  return nullptr;
}

const MotionRecord* view(const MotionAuthorityRecord& a) {
  od_render_motion_handle h{};
  h.ref.identity_id = a.resource_id;
  h.ref.generation = a.resource_serial;
  h.digest = a.content_digest;
  const MotionRecord* r = nullptr;
  return od_render_motion_view(&r, h) ? r : nullptr;
}

}  // namespace world_models_test
