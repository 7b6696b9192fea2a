// Identity and equality of source frame descriptors, field by field (the
// records have padding, so they are never compared as bytes), and the
// fragment check the compositor and the source frame share.
#include "game/native_render/frame/source_frame.h"

namespace od_render_frame {

namespace {

// Settles whether two descriptors agree and whether a fragment's arrays can be read, as pure
// functions that hold no state. Equality is layered: it starts from identity, which rests on this
// key comparison, then adds the display and the remaining fields, so equal descriptors share an
// identity while the reverse need not hold. A field added to one of these records has no effect on
// the answers until it is compared here by hand.
bool same_key(const SourceCommitSourceKey& a, const SourceCommitSourceKey& b) {
  return a.profile == b.profile && a.identity_words[0] == b.identity_words[0] &&
         a.identity_words[1] == b.identity_words[1] && a.key_words[0] == b.key_words[0] &&
         a.key_words[1] == b.key_words[1] && a.kind == b.kind;
}

// Scales 0 and 1 match because both become 1; 0 and 2 still differ.
uint16_t scale(uint16_t s) { return s ? s : 1; }

bool same_display(const SemanticDisplayDescriptor& a, const SemanticDisplayDescriptor& b) {
  return a.width == b.width && a.height == b.height && a.vram_x == b.vram_x && a.vram_y == b.vram_y &&
         a.aspect_x == b.aspect_x && a.aspect_y == b.aspect_y && a.is_24bit == b.is_24bit &&
         a.interlaced == b.interlaced && a.display_disabled == b.display_disabled && a.wide_width == b.wide_width &&
         a.wide_height == b.wide_height && a.side_margin == b.side_margin &&
         a.frames_per_second == b.frames_per_second && scale(a.resolution_scale) == scale(b.resolution_scale) &&
         a.dither_off == b.dither_off && a.depth_plane == b.depth_plane;
}

}  // namespace

bool same_identity(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b) {
  return same_key(a.source_key, b.source_key) && a.scene_generation == b.scene_generation;
}

// The interval is compared as stored, so 0 (computed at publish) does not match an explicit 2.
bool descriptors_equal(const SourceFrameDescriptor& a, const SourceFrameDescriptor& b) {
  return same_identity(a, b) && same_display(a.display, b.display) && a.source_interval == b.source_interval &&
         a.discontinuity == b.discontinuity && a.source_continuity == b.source_continuity;
}

// A null array passes when its count is 0, and an array given with a count of 0 is simply ignored.
bool arrays_present(const FragmentContents& c) {
  return (!c.pass_count || c.passes) && (!c.draw_count || c.draws) && (!c.resource_count || c.resources) &&
         (!c.surface_edge_count || c.surface_edges) && (!c.ui_node_count || c.ui_nodes) &&
         (!c.glyph_run_count || c.glyph_runs) && (!c.glyph_placement_count || c.glyph_placements);
}

}  // namespace od_render_frame
