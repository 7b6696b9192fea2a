#include "world_models_scene.h"

#include "game/native_render/resources/resource_repository.h"
#include "game/producers/motion/motion_records.h"
#include "game/world_map/models/world_models_layout.h"
#include "motion_record_fixture.h"

namespace world_models_test {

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
      [](const WorldModelPrimitive* p) { return int32_t(p->index_in_model); },
      [](void*, const void*) { ++g.forwards; },
      [](const RenderPrimitive* p, uint32_t packet, uint32_t key, uint32_t header, uint32_t id) {
        if (g.refuse_guest) return false;
        g.guest.push_back({packet, key, header, id, p->triangle_count, p->reserved});
        return true;
      },
      [](const WorldModelPrimitiveOutput* r, uint32_t header, uint32_t id, const WorldModelsOrderingDescriptor* o) {
        g.native.push_back({r->packet, header, id, *o});
        return !g.refuse_native;
      },
      [] { ++g.notices; },
  };
}

namespace {

// A flat colour per primitive, so that a picture shows each one.
uint32_t colour_of(uint32_t k) { return 0x600000u | (0x80u + 0x20u * (k % 4)) << 8 | (0x40u + 0x10u * (k % 8)); }

void identity(uint32_t at) {
  for (uint32_t d = 0; d < 3; ++d) poke16(at + 8 * d, 4096);
}

}  // namespace

void Scene::build(uint32_t count, const std::vector<Group>& groups, bool reset_resources) {
  g = Record{};
  objects = count;
  od_render_world_models_reset();
  if (reset_resources) {
    od_render_motion_reset();
    od_render_resource_repository_reset();
    motion_test::forget_capability();
  }
  w.groups = groups;
  w.write_model();
  // Each packet's command and colour, its source record's command byte, and
  // the four vertices it draws: primitive k is a 32 by 32 square (three of
  // its corners for a triangle) in a row along x.
  uint32_t group = kGroups;
  uint32_t k = 0;
  for (const Group& gr : groups) {
    const uint8_t command = od_world_models_type_sizes[gr.type].command;
    for (uint32_t i = 0; i < gr.count; ++i, ++k) {
      Packet& p = w.packets[k];
      // A textured packet samples page 0 and CLUT 0 from (0, 0).
      if (command & 4)
        for (size_t word = 2; word < p.words.size(); ++word) p.words[word] = 0;
      p.words[1] = uint32_t(command) << 24 | colour_of(k);
      poke32(p.source, uint32_t(command) << 24 | (p.source & 0xFFFF));
      for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t vertex = 4 * k + c;
        poke16(group + 4 + 8 * i + 2 * c, uint16_t(vertex));
        poke16(kVertices + 8 * vertex, uint16_t(int16_t(-160 + 40 * int32_t(k) + 32 * int32_t(c & 1))));
        poke16(kVertices + 8 * vertex + 2, uint16_t(int16_t(-16 + 32 * int32_t(c >> 1))));
        poke16(kVertices + 8 * vertex + 4, 0);
      }
    }
    group += 4 + 8 * gr.count;
  }
  // The header: vertex count and array, the count at +4, its box.
  poke16(kHeader + 2, uint16_t(4 * k));
  poke16(kHeader + 4, kCount4);
  poke32(kHeader + 8, kVertices);
  poke32(kHeader + 12, kVertices);
  poke32(kHeader + 24, 0x77);
  const int16_t box[6] = {-160, -16, 0, int16_t(-160 + 40 * int32_t(k)), 16, 0};
  for (int i = 0; i < 6; ++i) poke16(kHeader + 32 + 2 * (i % 3) + 8 * (i / 3), uint16_t(box[i]));
  w.run_initializer();
  // The copy routine moves a whole area to the one that follows it.
  for (uint32_t o = 1; o < count; ++o) w.run_copy(area(o), area(o - 1), w.area_size);

  // The model table: every entry a model of type 8 (depth mode 3) at z
  // -1000, in rows of two, object 1 below a chain of two links.
  for (uint32_t o = 0; o < count; ++o) {
    const uint32_t e = kObjects + 84 * o;
    for (uint32_t b = 0; b < 84; b += 4) poke32(e + b, 0);
    poke16(e + 4, 8);
    place(o, 8 * int32_t(o / 2 % 8), -1000);
    poke32(e + 12, uint32_t(80 * (int32_t(o % 2)) - 40));
    identity(e + 32);
    poke32(e + 64, kHeader);
    poke32(e + 72, area(o));
    poke32(e + 76, area(o));
    if (o == 1) poke32(e + 80, kNodes[0]);
  }
  for (uint32_t l = 0; l < 2; ++l) {
    for (uint32_t b = 0; b < 84; b += 4) poke32(kNodes[l] + b, 0);
    poke32(kNodes[l] + 8, uint32_t(4 * (int32_t(l) + 1)));
    identity(kNodes[l] + 32);
    for (uint32_t i = 0; i < 3; ++i) poke32(kNodes[l] + 52 + 4 * i, 0x4E000000 + 16 * l + i);
    poke32(kNodes[l] + 80, l == 0 ? kNodes[1] : 0);
  }
  poke16(OD_WORLD_MODELS_ENTRY_COUNT, uint16_t(count));
  poke32(OD_WORLD_MODELS_TABLE, kObjects);
  poke32(OD_WORLD_MODELS_WIDTH_X, 64), poke32(OD_WORLD_MODELS_WIDTH_Z, 32);
  poke32(OD_WORLD_MODELS_CAMERA_X, 0), poke32(OD_WORLD_MODELS_CAMERA_Z, 0);  // the camera at the origin
  for (uint32_t b = 0; b < 32; b += 4) poke32(OD_WORLD_MODELS_CAMERA_MATRIX + b, 0);
  identity(OD_WORLD_MODELS_CAMERA_MATRIX);
  poke32(OD_WORLD_MODELS_RENDER_HEADER, kRenderHeader);
  poke32(kRenderHeader + 112, kOrderingTable);
  poke32(OD_WORLD_MODELS_RIGHT_CLIP, 320), poke32(OD_WORLD_MODELS_BOTTOM_CLIP, 240u << 16);
  // Page and CLUT in force: page 0 and CLUT 0, taken from the words.
  for (uint32_t word : {OD_WORLD_MODELS_PAGE_WORD, OD_WORLD_MODELS_CLUT_WORD, OD_WORLD_MODELS_PAGE_OVERRIDE,
                        OD_WORLD_MODELS_CLUT_OVERRIDE})
    poke16(word, 0);
  poke32(OD_WORLD_MODELS_PAGE_MODE, 0), poke32(OD_WORLD_MODELS_CLUT_MODE, 0);
  poke32(OD_WORLD_MODELS_DEPTH_SHIFT, 0), poke32(OD_WORLD_MODELS_BUFFER_INDEX, 0);
  // An ordering table as the game clears it: each entry links to the one
  // before, the first ends the list.
  for (uint32_t s = 0; s < 4096; ++s)
    poke32(kOrderingTable + 4 * s, s ? (kOrderingTable + 4 * (s - 1)) & 0xFFFFFF : 0x00FFFFFF);

  w.ctx.gte_ctrl[24] = 160u << 16, w.ctx.gte_ctrl[25] = 120u << 16, w.ctx.gte_ctrl[26] = 1000;
  w.ctx.gte_ctrl[29] = 1365, w.ctx.gte_ctrl[30] = 1024;
  w.ctx.gpr[29] = kStack;
  w.ctx.gpr[31] = kModelsCaller;
}

void Scene::place(uint32_t o, int32_t x, int32_t z) {
  poke32(kObjects + 84 * o + 8, uint32_t(x));
  poke32(kObjects + 84 * o + 16, uint32_t(z));
}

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
  for (uint32_t s = 0; s < 4096; ++s) {
    uint32_t address = 0, word = 0;
    if (od_render_world_models_pending_ot_copy(s, &address, &word)) poke32(address, word);
  }
  poke32(0x800595C0, p.counter_totals[0]);
  poke32(0x80059578, p.counter_totals[1]);
  if (p.has_links)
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
