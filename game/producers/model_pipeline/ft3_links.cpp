// The FT3 template and link routine (0x8002DA00): its template entry
// learns a triangle packet's material (a packet template and, in cutover,
// an FT3 source still to be built); its link entry builds the triangle at
// the screen corners the routine computed (t1..t3) and keeps it as an FT3
// source whose link is pending until the link finish sees the guest's
// packet carry the same corners.
#include <cstring>

#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kFt3Routine = 0x8002DA00u;
// A flat textured triangle packet is a tag and seven words, hence 32 bytes.
constexpr uint32_t kFt3PacketBytes = 32, kDescriptorBytes = 10;
constexpr uint8_t kHintFt3 = 2;
constexpr uint32_t kNeutral = 0x808080u;
// These are MIPS register numbers: s3 holds the packet, t1 to t3 the packed screen corners, and t5
// whether the triangle was drawn.
constexpr int kS3 = 19, kT1 = 9, kT5 = 13;

bool valid(uint32_t address) { return od_render_runtime_word_address_is_valid(address); }

// The battle routes draw their triangles through their own captures.
bool battle_route() {
  const uint8_t kind = model().state.route_kind;
  return kind == OD_MODEL_ROUTE_BATTLE_GEOMETRY || kind == OD_MODEL_ROUTE_BATTLING_MODEL;
}

// The template and link entries both take their identity from here, so the same descriptor and
// draw mode give the same number. Mode 2 with physical descriptor 0x12340 gives 0x40012341.
uint32_t triangle_id(uint32_t descriptor) {
  return uint32_t(model().state.draw_mode) << 29 | phys(descriptor) | 1u;
}

// The material a link takes: the FT3 source a template left (while its
// proof holds), else the packet's template.
struct LinkMaterial {
  uint32_t descriptor;
  uint16_t uv[3];
  uint16_t texture_page, clut;
};

bool link_material(uint32_t s3, const ModelPipelineServices* family, const ModelRepositoryServices* repository,
                   LinkMaterial* out) {
  // Sources are keyed by the command word, four bytes past the tag, while templates are looked up
  // by the packet address itself.
  const ModelFt3Source* learnt = od_render_model_repository_find_ft3_source((s3 & 0x1FFFFCu) + 4);
  // A native source came from an earlier link, not from the template entry, so it does not count
  // as learnt material. One whose proof no longer validates is passed over as well, and the packet
  // template is tried instead.
  if (learnt && learnt->valid && !learnt->native && family->proof->validate &&
      family->proof->validate(&learnt->proof)) {
    out->descriptor = learnt->descriptor_address;
    std::memcpy(out->uv, learnt->uv, sizeof out->uv);
    out->texture_page = learnt->texture_page;
    out->clut = learnt->clut;
    return true;
  }
  const ModelPacketTemplate* t = od_render_model_repository_find_packet_template(s3, 2, repository);
  if (!t || !t->valid) return false;
  out->descriptor = t->descriptor_address;
  std::memcpy(out->uv, t->uv, sizeof out->uv);
  out->texture_page = t->texture_page;
  out->clut = t->clut;
  return true;
}

// The live FT3 group's capture of the packet, or null.
const ModelFt3Capture* capture_of(uint32_t packet) {
  if (!model().ft3_live) return nullptr;
  const SeamSide& side = seams();
  const SeamGroup& g = side.ft3_group;
  // The subtraction is unsigned, so a packet below the cursor wraps to a huge offset and fails the
  // count test. An offset of 64 is capture 2; 70 is not a multiple of 32 and is refused.
  const uint32_t offset = phys(packet) - phys(g.packet_cursor);
  if (offset % kFt3PacketBytes || offset / kFt3PacketBytes >= g.count) return nullptr;
  const ModelFt3Capture& c = side.ft3[offset / kFt3PacketBytes];
  // The position alone is not enough: the capture must also name this packet.
  return same(c.packet, packet) ? &c : nullptr;
}

// Vertices are 16.16 fixed point and the guest's words are whole pixels, x low and y high, so only
// the integer parts are compared. An x of 0x000A8000 (10.5) matches a low half of 0x000A.
bool corners_at(const RenderPrimitive& p, const uint32_t* words) {
  for (uint32_t k = 0; k < 3; ++k) {
    const RenderVertex& v = p.triangles[0].vertices[k];
    if (int16_t(v.x >> 16) != int16_t(words[k]) || int16_t(v.y >> 16) != int16_t(words[k] >> 16)) return false;
  }
  return true;
}

// The link's triangle at the routine's screen corners, with the command's
// colour and the material's UVs.
bool build_link(uint32_t command, const LinkMaterial& material, const uint32_t* corners, RenderPrimitive* out) {
  // The quad builder serves for a triangle by repeating corner 2 as corner 3. The second triangle
  // is then degenerate, so it is cleared and the count set to 1.
  RenderQuad quad{};
  if (!decode_material(command, material.texture_page, material.clut, &quad.material)) return false;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t from = k < 3 ? k : 2;
    RenderQuadCorner& c = quad.corners[k];
    c.x = int16_t(corners[from]), c.y = int16_t(corners[from] >> 16);
    c.u = uint8_t(material.uv[from]), c.v = uint8_t(material.uv[from] >> 8);
    // The command word holds red in its low byte, then green, then blue.
    c.r = uint8_t(command), c.g = uint8_t(command >> 8), c.b = uint8_t(command >> 16);
  }
  if (od_render_quad_build_primitive(&quad, out) != OD_RENDER_QUAD_BUILT) return false;
  out->triangle_count = 1;
  out->triangles[0].count = 1;
  std::memset(&out->triangles[1], 0, sizeof out->triangles[1]);
  return true;
}

}  // namespace
}  // namespace model_pipeline

using namespace model_pipeline;

// Runs when the routine prepares a packet's material. In mode 2 it needs a proof and also leaves
// an FT3 source without geometry for the link entry to pick up; in other modes it stores just the
// template.
void od_render_model_sprite_pipeline_observe_ft3_template(PsxCpuContext* ctx, uint32_t mode,
                                                          const ModelPipelineServices* family) {
  if (!ctx || !ctx->load32 || !ctx->load16 || !ctx->load8) return;
  SupportCounters& n = support();
  // With no services there is nowhere to learn the template, so it is only counted.
  if (!family && mode != 2) {
    ++n.ft3_templates;
    return;
  }
  ModelPacketTemplate t{};
  if (mode == 2 && (!family || !family->proof || !family->proof->issue || !family->proof->issue(kFt3Routine, &t.proof)))
    return;
  const uint32_t descriptor = ctx->gpr[16], packet = ctx->gpr[4];
  // The descriptor is read up to offset 7, and both the word at its start and the one at 8 must be
  // valid before any load.
  if (!valid(descriptor) || !valid(descriptor + 8) || !valid(packet)) return;
  t.packet_address = packet & 0x1FFFFCu;
  t.descriptor_address = descriptor & 0x1FFFFCu;
  // Only the command byte comes from the descriptor; the colour is set to neutral grey.
  t.command_word = uint32_t(ctx->load8(descriptor + 3)) << 24 | kNeutral;
  t.uv[0] = uint16_t(ctx->load16(descriptor + 4));
  t.uv[1] = uint16_t(ctx->load16(descriptor + 6));
  // The third UV sits in the descriptor's first halfword, ahead of the other two.
  t.uv[2] = uint16_t(ctx->load16(descriptor));
  t.texture_page = uint16_t(ctx->load16(kTexturePage));
  t.clut = uint16_t(ctx->load16(kClut));
  t.valid = 1;
  if (!od_render_model_repository_store_template(&t)) return;
  // The family cannot be null here: mode 2 returns without one above, and so do the other modes.
  const ModelRepositoryServices* repository = family->model;
  if (mode == 2) {
    // The material is known; the triangle is built when the routine links it.
    ModelFt3Source source;
    // Clearing leaves native and link_pending at 0, which is how link_material recognises a learnt
    // source and why the finish entry ignores it.
    std::memset(&source, 0, sizeof source);
    const uint32_t identity = phys(model().state.s0);
    source.source_address = phys(packet) + 4;
    source.proof = t.proof;
    source.descriptor_address = t.descriptor_address;
    source.command_word = t.command_word;
    std::memcpy(source.uv, t.uv, sizeof source.uv);
    source.texture_page = t.texture_page;
    source.clut = t.clut;
    source.producer_identity = identity;
    source.identity_index = triangle_id(t.descriptor_address);
    source.has_identity = identity != 0;
    source.valid = 1;
    od_render_model_repository_store_ft3_source(&source, nullptr, repository);
  }
  // Reached only when the template was stored, in any mode, so a refused template registers
  // neither its packet nor its descriptor.
  if (repository && repository->watch_add) repository->watch_add(packet, kFt3PacketBytes);
  if (repository && repository->ft3_descriptor_add) repository->ft3_descriptor_add(descriptor, kDescriptorBytes);
  ++n.ft3_templates;
}

// Runs once the routine has the screen corners but before its packet is checked. The source it
// stores is provisional: the finish entry either commits and stages it or drops it.
void od_render_model_sprite_pipeline_capture_ft3_link(PsxCpuContext* ctx, uint32_t mode,
                                                      const ModelPipelineServices* family,
                                                      const ModelRepositoryServices* repository) {
  if (!ctx || battle_route()) return;
  const uint32_t s3 = ctx->gpr[kS3];
  if (mode != 2 || !ctx->load32 || !ctx->load16 || !ctx->load8 || !valid(s3) || !valid(s3 + 4)) return;
  const uint32_t command = ctx->load32(s3 + 4);
  // 0x24 to 0x27 are the flat textured triangle commands, with every mix of the semi-transparent
  // and raw texture bits. Any other command is left alone.
  if ((command >> 24) < 0x24 || (command >> 24) > 0x27) return;
  od_render_producer_proof ticket{};
  if (!family || !family->proof || !family->proof->issue || !family->proof->issue(kFt3Routine, &ticket)) return;
  SupportCounters& n = support();
  LinkMaterial material{};
  if (!link_material(s3, family, repository, &material)) {
    ++n.link_template_misses;
    return;
  }
  const uint32_t corners[3] = {ctx->gpr[kT1], ctx->gpr[kT1 + 1], ctx->gpr[kT1 + 2]};
  ModelFt3Source source;
  std::memset(&source, 0, sizeof source);
  if (model().ft3_live) {
    // The seam predicted this triangle: the routine must have put it where
    // the capture did.
    const ModelFt3Capture* c = capture_of(s3);
    // A live group must hold a capture for this packet with the same corners. Either failure
    // counts as a mismatch and stores nothing, rather than falling back to a fresh build.
    if (!c || !corners_at(c->primitive, corners)) {
      ++n.link_mismatches;
      return;
    }
    source.primitive = c->primitive;
  } else {
    if (!build_link(command, material, corners, &source.primitive)) return;
    // Six entries cover the corners of two triangles; only the first three matter, since the link
    // has one triangle.
    const uint32_t vertex_of_corner[6] = {0, 1, 2, 0, 0, 0};
    stamp_corners(source.primitive, phys(model().state.s0), vertex_of_corner);
  }
  const uint32_t identity = phys(model().state.s0);
  source.source_address = (s3 & 0x1FFFFCu) + 4;
  source.proof = ticket;
  source.producer_identity = identity;
  // When the material has no descriptor address, the routine's s0 register stands in for it in the
  // identity, while the stored descriptor stays 0.
  source.identity_index = triangle_id(material.descriptor ? material.descriptor : ctx->gpr[16]);
  source.has_identity = identity != 0;
  source.descriptor_address = material.descriptor;
  source.command_word = command;
  std::memcpy(source.uv, material.uv, sizeof source.uv);
  source.texture_page = material.texture_page;
  source.clut = material.clut;
  source.valid = 1;
  source.native = 1;
  source.link_pending = 1;
  // A zero descriptor gets a zero length, so the span then covers the packet alone.
  const ModelSourceSpan span{s3, kFt3PacketBytes, material.descriptor, material.descriptor ? kDescriptorBytes : 0,
                             kHintFt3};
  if (od_render_model_repository_store_ft3_source(&source, &span, repository)) ++n.links_captured;
}

// Settles the source the capture entry left for this packet. It returns early unless that source
// is still pending; after that, every path tells the repository whether the link was kept.
void od_render_model_sprite_pipeline_finish_ft3_link(PsxCpuContext* ctx, const ModelPipelineServices* family) {
  if (!ctx || battle_route() || !ctx->load32) return;
  const uint32_t s3 = ctx->gpr[kS3];
  const uint32_t address = (s3 & 0x1FFFFCu) + 4;
  const ModelFt3Source* source = od_render_model_repository_find_ft3_source(address);
  if (!source || !source->valid || !source->link_pending || !valid(s3) || !valid(s3 + 24)) return;
  const ModelRepositoryServices* repository = family ? family->model : nullptr;
  SupportCounters& n = support();
  const ModelSourceSpan span{s3, kFt3PacketBytes, 0, 0, kHintFt3};
  // The routine links the packet (tag length 7) only when it drew it (t5).
  if (ctx->gpr[kT5] == 0 || (ctx->load32(s3) >> 24) != 7) {
    ++n.links_dropped;
    return od_render_model_repository_finish_ft3_link(address, false, &span, repository);
  }
  // The packet's positions are at offsets 8, 16 and 24, each followed by a UV word. The validity
  // test on s3 + 24 above covers the last one read.
  const uint32_t words[3] = {ctx->load32(s3 + 8), ctx->load32(s3 + 16), ctx->load32(s3 + 24)};
  if (!corners_at(source->primitive, words)) {
    // A corner mismatch counts both as a mismatch and as a dropped link, so the two counters
    // overlap.
    ++n.link_mismatches;
    ++n.links_dropped;
    return od_render_model_repository_finish_ft3_link(address, false, &span, repository);
  }
  // The repository may move its sources: keep what the staging needs first.
  const RenderPrimitive primitive = source->primitive;
  const uint32_t identity = source->producer_identity, index = source->identity_index;
  od_render_model_repository_finish_ft3_link(address, true, &span, repository);
  ++n.links_finished;
  // Staging comes after the commit and uses the copies taken above, because the source pointer may
  // no longer hold once the repository has finished the link.
  stage_committed(primitive, s3, identity, index, model().state.motion);
}
