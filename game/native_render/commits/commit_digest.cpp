// The semantic digest of a sealed commit: a 64-bit hash of its whole
// content, which the presentation host publishes and the compiler compares
// with what its endpoints were built from.
//
// The fold itself (CommitDigest) lies in source_commit_internal.h. The geometry of a draw
// (its material, scalars and vertices, and a semantic draw's interpolation
// identity and guest source after them) is packed into 64-bit words and
// folded directly, after the staged bytes: one multiplication per eight
// bytes for the bulk of the stream. Records are staged in runs of fields
// that lie without padding between them. The packing covers every field and never
// changes: digests are only compared with digests of the same layout.
#include <cstddef>
#include <cstring>

#include "game/native_render/commits/commit_rules.h"
#include "game/native_render/commits/source_commit_internal.h"

namespace od_render_commits {

namespace {

// The cast to uint16_t comes before the widening, so a negative value cannot spread its sign into
// the fields packed above it: -1 becomes 0xFFFF, not a word of all ones. u32 does the same for
// 32-bit fields.
uint64_t u16(int16_t v) { return uint16_t(v); }
uint64_t u32(int32_t v) { return uint32_t(v); }

// Takes the state of prepared draws directly and that of semantic draws through material_of, so
// equal state gives the same six words from either record. Each field has its own bit range in a
// word; a field wider than its range would be ORed into its neighbour.
void fold_material(CommitDigest& d, const RenderMaterial& m) {
  d.word(uint64_t(m.texture_page) | uint64_t(m.page_x) << 16 | uint64_t(m.page_y) << 32 | uint64_t(m.clut_x) << 48);
  d.word(uint64_t(m.clut_y) | uint64_t(m.area_left) << 16 | uint64_t(m.area_top) << 32 |
         uint64_t(m.area_right) << 48);
  d.word(uint64_t(m.area_bottom) | u16(m.offset_x) << 16 | u16(m.offset_y) << 32 | uint64_t(m.window_mask_x) << 48 |
         uint64_t(m.window_mask_y) << 56);
  d.word(uint64_t(m.color_depth) | uint64_t(m.shading) << 32);
  d.word(uint64_t(m.semi_transparency_mode) | uint64_t(m.window_offset_x) << 32 |
         uint64_t(m.window_offset_y) << 40 | uint64_t(m.textured) << 48 | uint64_t(m.raw_texture) << 56);
  d.word(uint64_t(m.semi_transparent) | uint64_t(m.dither) << 8 | uint64_t(m.set_mask) << 16 |
         uint64_t(m.check_mask) << 24);
}

// Ten words per vertex. The signed coordinates go through u32 in pairs, the first in the low half,
// so x = -1 and y = 2 give 0x00000002FFFFFFFF.
void fold_vertex(CommitDigest& d, const RenderVertex& v) {
  d.word(u32(v.x) | u32(v.y) << 32);
  d.word(u32(v.u) | u32(v.v) << 32);
  d.word(u32(v.native_x) | u32(v.native_y) << 32);
  d.word(u32(v.native_depth_q12) | u32(v.view_x) << 32);
  d.word(u32(v.view_y) | u32(v.view_z) << 32);
  d.word(u32(v.screen_offset_x) | u32(v.screen_offset_y) << 32);
  d.word(u32(v.native_margin) | u32(v.reserved) << 32);
  d.word(u32(v.view_depth) | uint64_t(v.projection_distance) << 32 | uint64_t(v.projection_valid) << 48 |
         uint64_t(v.view_depth_valid) << 56);
  d.word(v.corner_identity);
  d.word(uint64_t(v.r) | uint64_t(v.g) << 8 | uint64_t(v.b) << 16 | uint64_t(v.native_valid) << 24 |
         uint64_t(v.corner_identity_valid) << 32);
}

// Also ten words, but its layout differs from the RenderVertex overload from the seventh word on,
// so the two records of one vertex are not expected to hash alike.
void fold_vertex(CommitDigest& d, const GpuSemanticVertex& v) {
  d.word(u32(v.x) | u32(v.y) << 32);
  d.word(u32(v.u) | u32(v.v) << 32);
  d.word(u32(v.projective_payload[0]) | u32(v.projective_payload[1]) << 32);
  d.word(u32(v.native_value) | u32(v.view_x) << 32);
  d.word(u32(v.view_y) | u32(v.view_z) << 32);
  d.word(u32(v.ofx) | u32(v.ofy) << 32);
  d.word(u32(v.wide_shift_x) | u32(v.reserved) << 32);
  d.word(u32(v.sz) | uint64_t(v.corner_id) << 32);
  // u16 holds h to bits 32 to 47; a negative value widened directly would overwrite the two flags
  // at bits 48 and 56.
  d.word(uint64_t(v.corner_number) | u16(v.h) << 32 | uint64_t(v.in_range) << 48 | uint64_t(v.sz_nonzero) << 56);
  d.word(uint64_t(v.r) | uint64_t(v.g) << 8 | uint64_t(v.b) << 16 | uint64_t(v.projective) << 24 |
         uint64_t(v.corner_identity_set) << 32);
}

// Both counts are folded ahead of the vertices, and only the vertices they cover follow. What is
// left in an unused second triangle or line therefore does not reach the digest.
void fold_draw_geometry(CommitDigest& d, const SourceCommitDraw& w) {
  // word() goes past the staging buffer, so what stage_draw has staged must be folded first;
  // otherwise those bytes would enter the hash after the geometry.
  d.fold_staged();
  const RenderPrimitive& p = w.primitive;
  fold_material(d, p.material);
  const SourceCommitHdKey& k = w.hd_key;
  d.word(uint64_t(w.form) | uint64_t(p.reserved) << 32);
  d.word(uint64_t(w.line_count) | uint64_t(w.classification) << 8 | uint64_t(w.indexed) << 16 |
         uint64_t(p.triangle_count) << 24 | uint64_t(w.index) << 32 | uint64_t(w.origin[0]) << 48 |
         uint64_t(w.origin[1]) << 56);
  d.word(w.feedback_source);
  d.word(u32(w.wave_tag) | uint64_t(w.wave_entry) << 32 | uint64_t(w.sprite) << 48 | uint64_t(w.feedback) << 56);
  d.word(uint64_t(k.texture_hash) | uint64_t(k.palette_hash) << 32);
  d.word(u32(k.map_x) | u32(k.map_y) << 32);
  d.word(uint64_t(k.map_width) | uint64_t(k.map_height) << 16 | uint64_t(k.limits[0]) << 32 |
         uint64_t(k.limits[1]) << 40 | uint64_t(k.limits[2]) << 48 | uint64_t(k.limits[3]) << 56);
  d.word(k.present);
  // Form 1 draws lines and takes its vertices from line_primitive; the return keeps the triangle
  // loop for the other form. The bound of 2 is the same limit draw_valid sets for both counts.
  if (w.form == 1) {
    for (uint8_t i = 0; i < w.line_count && i < 2; ++i)
      for (const RenderVertex& v : w.line_primitive.lines[i].vertices) fold_vertex(d, v);
    return;
  }
  for (uint8_t t = 0; t < p.triangle_count && t < 2; ++t) {
    d.byte(p.triangles[t].index);
    d.byte(p.triangles[t].count);
    for (const RenderVertex& v : p.triangles[t].vertices) fold_vertex(d, v);
  }
}

// Shared by semantic draws and mesh draws. The caller has staged at least the operation's kind,
// which is why the staged bytes are folded before the first word here.
void fold_semantic(CommitDigest& d, const GpuSemanticDraw& s) {
  d.fold_staged();
  fold_material(d, material_of(s));
  d.word(uint64_t(s.kind) | uint64_t(s.native_tag) << 32);
  d.word(uint64_t(s.classification) | uint64_t(s.field_wave) << 8 | uint64_t(s.field_wave_column) << 16 |
         uint64_t(s.sprite) << 32 | uint64_t(s.triangle_count) << 40 | uint64_t(s.line_count) << 48);
  // In a draw that semantic_draw_valid accepts, only one of these two loops has work: a polygon
  // has line_count 0 and a line has triangle_count 0.
  for (uint8_t t = 0; t < s.triangle_count && t < 2; ++t) {
    d.byte(s.triangles[t].index);
    d.byte(s.triangles[t].count);
    for (const GpuSemanticVertex& v : s.triangles[t].v) fold_vertex(d, v);
  }
  for (uint8_t i = 0; i < s.line_count && i < 2; ++i)
    for (const GpuSemanticVertex& v : s.lines[i].v) fold_vertex(d, v);
  d.word(s.interpolation_scene);
  d.word(uint64_t(s.interpolation_id) | uint64_t(s.interpolation_index) << 32);
  d.word(uint64_t(s.guest_source));
  // The flag gets a word of its own, so an identity that is not set differs from one that is set
  // with all values zero.
  d.word(s.interpolation_identity_set);
}

// The fields are staged one by one, so padding in the header's structs stays out. Their order and
// widths are part of the digest: swapping two lines changes the digest of nearly every commit.
void stage_header(CommitDigest& d, const SourceCommitHeader& h) {
  const SourceCommitIdentity& id = h.identity;
  d.field(id.epoch);
  d.field(id.source_sequence);
  d.field(id.guest_vblank);
  d.field(id.guest_cycle);
  d.field(id.scene_generation);
  const SourceCommitSourceKey& k = h.source_key;
  d.field(k.profile);
  d.field(k.identity_words[0]);
  d.field(k.identity_words[1]);
  d.field(k.key_words[0]);
  d.field(k.key_words[1]);
  d.field(k.kind);
  const SemanticDisplayDescriptor& s = h.display;
  // The type of the loop variable decides how many bytes field() takes, here two for each value.
  for (uint16_t v : {s.width, s.height, s.vram_x, s.vram_y, s.aspect_x, s.aspect_y}) d.field(v);
  d.field(s.is_24bit);
  d.field(s.interlaced);
  d.field(s.display_disabled);
  for (uint16_t v : {s.wide_width, s.wide_height, s.side_margin, s.frames_per_second}) d.field(v);
  // A scale of 0 counts as 1, so two commits that differ only in that have the same digest. The
  // cast is needed because the conditional with the literal 1 yields an int, which would be staged
  // with its wider size.
  d.field(uint16_t(s.resolution_scale ? s.resolution_scale : 1));
  d.field(s.dither_off);
  d.field(s.depth_plane);
  d.field(h.source_interval_vblanks);
  d.field(h.discontinuity);
  d.field(h.source_continuity);
  d.field(h.native_work);
  d.field(h.source_boundary);
  d.field(h.native_operation_count);
  d.field(h.motion_resource_count);
  d.field(h.temporal_coverage_count);
  d.field(h.temporal_publication_count);
}

// MotionCommand and TemporalBinding have no padding.
static_assert(sizeof(MotionCommand) == 32 + 4 + 36 + 24, "MotionCommand is packed");
// stage_operation spans both structs whole, as raw bytes. Padding bytes have no defined content
// and could make equal commits hash differently; a gap or a new field changes the size and stops
// the build.
static_assert(sizeof(TemporalBinding) == 24 + 8, "TemporalBinding is packed");
// stage_operation takes everything from hd_texture to the end of wave_tag in one span, so a field
// put between them would enter the digest unnoticed but for this distance.
static_assert(offsetof(SourceCommitNativeOperation, wave_tag) - offsetof(SourceCommitNativeOperation, hd_texture) == 24,
              "the kept words of a semantic draw lie together");

void stage_rectangle(CommitDigest& d, const SourceCommitNativeOperation& op) {
  d.field(op.x);
  d.field(op.y);
  d.field(op.width);
  d.field(op.height);
}

// Stages the kind first and then only what that kind uses, so leftovers in the other fields of the
// record do not change the digest. The two draw kinds return from the switch; the rest go on to
// the rectangle and the fields after it.
void stage_operation(CommitDigest& d, const SourceCommitNativeOperation& op) {
  d.field(op.kind);
  switch (op.kind) {
    case OD_RENDER_NATIVE_SEMANTIC_DRAW:
      fold_semantic(d, op.semantic);
      d.span(op.motion, 0, sizeof op.motion);
      d.span(op.temporal, 0, sizeof op.temporal);
      d.span(op, offsetof(SourceCommitNativeOperation, hd_texture),
             offsetof(SourceCommitNativeOperation, wave_tag) + sizeof op.wave_tag);
      return;
    case OD_RENDER_NATIVE_MESH_DRAW:
      fold_semantic(d, op.semantic);
      d.span(op.motion, 0, sizeof op.motion);
      d.snapshot(op.mesh_instance);
      d.snapshot(op.mesh_geometry);
      return;
    // A copy has its source corner and the semantic record's field_wave staged ahead of the
    // rectangle that the kinds outside the draws share.
    case OD_RENDER_NATIVE_VRAM_COPY:
      d.field(op.semantic.field_wave);
      d.field(op.source_x);
      d.field(op.source_y);
      break;
    default: break;
  }
  stage_rectangle(d, op);
  if (op.kind == OD_RENDER_NATIVE_VRAM_FILL) d.field(op.fill);
  // A region ends with its kind and rectangle; the other kinds that get here add both mask flags.
  if (op.kind != OD_RENDER_NATIVE_VRAM_REGION) {
    d.field(op.set_mask);
    d.field(op.check_mask);
  }
  if (op.kind == OD_RENDER_NATIVE_VRAM_UPLOAD) d.snapshot(op.pixels);
  if (op.kind == OD_RENDER_NATIVE_HOST_VRAM) d.field(op.host_value);
}

void stage_pass(CommitDigest& d, const SourceCommitPass& p) {
  d.field(p.pass_id);
  d.ref(p.target);
  for (uint32_t v : {p.dependency_mask, p.x, p.y, p.width, p.height, p.load_op}) d.field(v);
  d.field(p.stored_target);
  d.field(p.final_pass);
}

// Stages the draw's plain fields in three spans that step over the padding, then its identity
// pair. The geometry comes last because it is folded directly and flushes what was staged before
// it.
void stage_draw(CommitDigest& d, const SourceCommitDraw& w) {
  using D = SourceCommitDraw;
  // The order key's fields fill its first 18 bytes; the bytes after them are padding and stay out,
  // as in the UI records.
  d.span(w, offsetof(D, order), offsetof(D, order) + 18);
  d.span(w, offsetof(D, binding), offsetof(D, primitive_index) + 4);
  // By the assertions below this span is 33 + 1 = 34 bytes and the one before it 24 + 4 = 28.
  d.span(w, offsetof(D, texture), offsetof(D, has_interpolation_identity) + 1);
  d.field(w.identity_pair);
  fold_draw_geometry(d, w);
}

// Staged field by field, with each loop variable giving the width of its group, so gaps between an
// edge's fields stay out of the digest.
void stage_edge(CommitDigest& d, const SurfaceEdge& e) {
  d.ref(e.source);
  d.ref(e.destination);
  d.field(e.mode);
  d.field(e.pass_id);
  for (uint32_t v : e.carried_words) d.field(v);
  d.field(e.carried_half);
  for (uint32_t v : {e.source_x, e.source_y, e.source_width, e.source_height}) d.field(v);
  d.field(e.destination_x);
  d.field(e.destination_y);
  d.field(e.destination_width);
  d.field(e.destination_height);
  for (uint32_t v : e.layout) d.field(v);
  d.ref(e.auxiliary);
  for (uint16_t v : e.carried_halves) d.field(v);
  d.bytes(e.carried_bytes, sizeof e.carried_bytes);
  d.field(e.code_a);
  d.field(e.code_b);
  d.bytes(e.flags, sizeof e.flags);
  d.field(e.slot);
  d.field(e.slot_count);
}

// UI records: the fields before the order key's padding, then the rest.
void stage_node(CommitDigest& d, const UiNode& n) {
  // The second span starts at mode, byte 52, and ends after the one-byte flag sized at 169, which
  // makes 118 bytes.
  d.span(n, 0, offsetof(UiNode, order) + 18);
  d.span(n, offsetof(UiNode, mode), offsetof(UiNode, sized) + 1);
}

void stage_run(CommitDigest& d, const UiGlyphRun& r) {
  d.span(r, 0, offsetof(UiGlyphRun, order) + 18);
  d.span(r, offsetof(UiGlyphRun, kind), offsetof(UiGlyphRun, sized) + 1);
}

// Takes bytes 0 to 35 and 40 to 77; the four bytes between layer and u_start are skipped.
void stage_placement(CommitDigest& d, const SourceCommitUiGlyphPlacement& p) {
  using P = SourceCommitUiGlyphPlacement;
  d.span(p, 0, offsetof(P, layer) + 4);
  d.span(p, offsetof(P, u_start), offsetof(P, palette_index) + 2);
}

// The spans above hold no padding.
static_assert(offsetof(SourceCommitDraw, primitive_index) == offsetof(SourceCommitDraw, binding) + 24, "draw span");
static_assert(offsetof(SourceCommitDraw, has_interpolation_identity) == offsetof(SourceCommitDraw, texture) + 33,
              "draw span");
// The first span of a UI record starts at byte 0, so absolute offsets are pinned here. Moving or
// adding a field stops the build instead of silently changing what is hashed; the spans and these
// numbers must be changed together.
static_assert(offsetof(UiNode, mode) == 52 && offsetof(UiNode, sized) == 169, "node span");
static_assert(offsetof(UiGlyphRun, kind) == 52 && offsetof(UiGlyphRun, sized) == 124, "run span");
static_assert(offsetof(SourceCommitUiGlyphPlacement, layer) == 32 && offsetof(SourceCommitUiGlyphPlacement, u_start) == 40 &&
                  offsetof(SourceCommitUiGlyphPlacement, palette_index) == 76,
              "placement span");

}  // namespace

// First of three stages on one CommitDigest: head, then each draw in list order, then tail. The
// seal's check_compositor puts its own checks between them and drops the partly filled digest when
// one fails.
void commit_digest_head(CommitDigest& d, const Lane& l) {
  const SourceCommitHeader& h = l.header;
  stage_header(d, h);
  for (uint32_t i = 0; i < h.temporal_publication_count; ++i) {
    d.snapshot(l.publications[i].coverage);
    d.field(l.publications[i].operation_index);
  }
  for (uint32_t i = 0; i < h.temporal_coverage_count; ++i) d.snapshot(l.coverages[i]);
  for (uint32_t i = 0; i < h.native_operation_count; ++i) stage_operation(d, l.operations[i]);
  for (uint32_t i = 0; i < h.pass_count; ++i) stage_pass(d, l.passes[i]);
}

// Separate from the head so that check_draws can fold a draw right after checking it, with the
// same bytes as the loop in commit_digest.
void commit_digest_draw(CommitDigest& d, const SourceCommitDraw& w) { stage_draw(d, w); }

// Must come last, since it finishes the hash. Resources and edges are taken in list order, so the
// same entries listed in another order give another digest.
uint64_t commit_digest_tail(CommitDigest& d, const Lane& l) {
  const SourceCommitHeader& h = l.header;
  for (uint32_t i = 0; i < h.resource_count; ++i) d.snapshot(l.resources[i]);
  for (uint32_t i = 0; i < h.surface_edge_count; ++i) stage_edge(d, l.edges[i]);
  // Without UI records nothing is staged here, not even zeros. Otherwise all three counts lead, so
  // two nodes and no runs begin with 2, 0, 0 and cannot be read as another split. The seal has
  // sorted nodes and runs by then.
  if (h.ui_node_count || h.ui_glyph_run_count || h.ui_glyph_placement_count) {
    d.field(h.ui_node_count);
    d.field(h.ui_glyph_run_count);
    d.field(h.ui_glyph_placement_count);
    for (uint32_t i = 0; i < h.ui_node_count; ++i) stage_node(d, l.ui_nodes[i]);
    for (uint32_t i = 0; i < h.ui_glyph_run_count; ++i) stage_run(d, l.ui_runs[i]);
    for (uint32_t i = 0; i < h.ui_glyph_placement_count; ++i) stage_placement(d, l.ui_placements[i]);
  }
  return d.finish();
}

// The whole digest in one call, which the seal uses for native work. Such a commit was refused
// earlier if it held draws, so the draw loop does nothing there. It must keep the stage order of
// check_compositor for both to agree.
uint64_t commit_digest(const Lane& l) {
  CommitDigest d;
  commit_digest_head(d, l);
  for (uint32_t i = 0; i < l.header.draw_count; ++i) commit_digest_draw(d, l.draws[i]);
  return commit_digest_tail(d, l);
}

}  // namespace od_render_commits
