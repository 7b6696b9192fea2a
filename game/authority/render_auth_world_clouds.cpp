// The clouds' shadow comparison as the replay evidence prints it: the
// composition's snapshot of the shadow module, its counters and the last
// frame's first differences under the evidence's names. The evidence keeps
// no count of anchor candidates for the shadow pass (its build makes
// records only), so `candidates` stays as the caller zeroed it.
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/runtime_composition_snapshots.h"

void psx_od_render_auth_world_clouds_shadow_snapshot(OdRenderAuthWorldCloudsSnapshot* out) {
  if (!out) return;
  WorldCloudsShadowSnapshot n{};
  od_render_runtime_composition_world_clouds_shadow_snapshot(&n);
  OdRenderAuthWorldCloudsSnapshot& o = *out;
  o.native_cutovers = n.native_cutovers;
  o.native_primitives = n.native_primitives;
  o.begins = n.begins;
  o.completions = n.comparisons;
  o.primitives = n.predicted_records;
  o.invocation_matches = n.matched;
  o.invocation_mismatches = n.mismatched;
  o.packet_mismatches = n.records_differing + n.beyond_differences;
  o.geometry_mismatches = n.position_differences;
  o.payload_mismatches = n.attribute_differences;
  o.tag_mismatches = n.tag_differences;
  o.ot_mismatches = n.ordering_differences;
  o.position_mismatches = n.position_entry_differences;
  o.unexpected_packet_writes = n.beyond_differences;
  o.cursor_mismatches = n.pointer_differences;
  o.scratch_emitted_mismatches = n.packet_counter_differences;
  o.scratch_attempt_mismatches = n.quad_counter_differences;
  o.expected_cursor = n.predicted_pointer;
  o.actual_cursor = n.guest_pointer;
  const CloudsBuildSummary& b = n.summary;
  o.clouds_entered = b.considered;
  o.clouds_world_culled = b.outside_wedge;
  o.clouds_anchor_culled = b.anchor_errors;
  o.quad_attempts = b.quads_attempted;
  o.quad_projection_culled = b.quad_errors;
  o.quad_screen_culled = b.quads_off_screen;
  o.first_world_source = b.first_visible;
  o.first_world_x = b.first_relative_x;
  o.first_world_z = b.first_relative_z;
  o.first_anchor_flags = b.first_flags;
  o.first_anchor_tx = b.first_view[0];
  o.first_anchor_ty = b.first_view[1];
  o.first_anchor_tz = b.first_view[2];
  o.anchor_observations = n.anchors;
  o.anchor_mismatches = n.anchor_differences;
  o.diagnostic_anchor_source = n.anchor_s3;
  o.expected_anchor_flags = n.predicted_flags;
  o.actual_anchor_flags = n.guest_flags;
  for (int i = 0; i < 3; ++i) {
    o.expected_anchor_translation[i] = n.predicted_view[i];
    o.actual_anchor_translation[i] = int32_t(n.guest_view[i]);
  }
  if (n.packet_recorded) {
    o.first_packet_index = n.packet_slot;
    o.first_packet_address = n.packet_address;
    o.first_packet_source = n.packet_cloud;
    o.first_packet_lod = int32_t(n.packet_level);
    o.first_packet_lod_quad = n.packet_sub_index;
    o.first_packet_word_mask = n.packet_mask;
    o.first_packet_expected_material = n.predicted_words[1];
    o.first_packet_actual_material = n.guest_words[1];
    // Words 3, 5, 7 and 9 carry a corner's UV in their low half; the first
    // two carry the CLUT and the texture page above it.
    for (int k = 0; k < 4; ++k) {
      o.first_packet_expected_uv[k] = uint16_t(n.predicted_words[3 + 2 * k]);
      o.first_packet_actual_uv[k] = uint16_t(n.guest_words[3 + 2 * k]);
    }
    o.first_packet_expected_clut = uint16_t(n.predicted_words[3] >> 16);
    o.first_packet_actual_clut = uint16_t(n.guest_words[3] >> 16);
    o.first_packet_expected_tpage = uint16_t(n.predicted_words[5] >> 16);
    o.first_packet_actual_tpage = uint16_t(n.guest_words[5] >> 16);
  }
  if (n.entry_recorded) {
    o.first_ot_bucket = n.entry_index;
    o.first_ot_expected = n.entry_predicted;
    o.first_ot_actual = n.entry_guest;
  }
  o.blocker = int32_t(n.reason);
  o.pending = n.open;
  o.blocked = n.disabled;
}
