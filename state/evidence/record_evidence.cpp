/*
 * Builds the record evidence report and publishes it as a new file. The short overload of
 * write_record_evidence takes snapshots of the shadow producers, maps them into one record set and
 * passes that to the longer overload, which checks the destination, writes a partial file and
 * renames it into place. The PASS or FAIL in the document comes from two producers and the render
 * mode, while the other producers are reported without a say in it. A FAIL is still a successful
 * write: the boolean result speaks only of the file.
 */
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "game/authority/render_authority_diagnostics.h"
#include "state/evidence/evidence.h"
#include "state/evidence/replay_evidence_shadow_map.h"

namespace input_replay {

const char* render_mode_name(uint32_t mode) {
  if (mode == 1) return "shadow";
  if (mode == 2) return "native";
  return "original";
}

// Opens and closes its own object under the given key, so the caller must have an object open
// around it. The values are written even when no mismatch was recorded.
void write_payload_mismatch_object(EvidenceJson& j, const char* key, const OdRenderAuthPayloadMismatch& m) {
  j.begin_object(key);
  j.u64("field_bits", m.field_bits);
  j.u64("packet_address", m.packet_address);
  j.u64("descriptor_address", m.descriptor_address);
  j.u64("expected_material_word", m.expected_material_word);
  j.u64("actual_material_word", m.actual_material_word);
  // u64_array rejects signed element types at compile time, so changing the type of these fields
  // to a signed one stops the build instead of altering the report.
  j.u64_array("expected_uv", m.expected_uv, 4);
  j.u64_array("actual_uv", m.actual_uv, 4);
  j.u64("expected_tpage", m.expected_tpage);
  j.u64("actual_tpage", m.actual_tpage);
  j.u64("expected_clut", m.expected_clut);
  j.u64("actual_clut", m.actual_clut);
  j.end_object();
}

void write_field_polyline_object(EvidenceJson& j, const OdRenderAuthFieldPolylineSnapshot& fp) {
  j.begin_object("field_polyline");
  j.u64("begins", fp.begins);
  j.u64("invocations", fp.invocations);
  j.u64("native_cutovers", fp.native_cutovers);
  j.u64("native_primitives", fp.native_primitives);
  j.u64("primitives", fp.primitives);
  j.u64("matches", fp.matches);
  j.u64("mismatches", fp.mismatches);
  j.u64("first_mismatch_packet", fp.first_mismatch_packet);
  j.u64("blocker", fp.blocker);
  j.boolean("pending", fp.pending);
  j.boolean("blocked", fp.blocked);
  j.end_object();
}

namespace {

// Always returns false, so that a caller can set the reason and leave in one statement.
bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

// Requires work to have been done as well as to have matched. With 120 primitives, 120 matches and
// no mismatches it holds, provided invocations is not zero and nothing is pending or blocked. With
// no primitives at all 0 == 0 would hold too, which is why the counts are first tested against
// zero.
bool model_ft4_clean(const OdRenderAuthModelFt4Snapshot& s) {
  return s.invocations != 0 && s.primitives != 0 && s.primitives == s.matches && s.mismatches == 0 && !s.pending &&
         !s.blocked;
}

// Counts projections where the model check counts primitives, and also needs the caller context to
// be closed. The field_builder counters and flags are not consulted, so a mismatch recorded only
// there leaves this status unchanged.
bool sprite_ft4_clean(const OdRenderAuthSpriteFt4Snapshot& s) {
  return s.projections != 0 && s.projections == s.matches && s.mismatches == 0 && !s.context_active && !s.pending &&
         !s.blocked;
}

// Works out the verdict before writing anything, because the status is among the first keys of the
// document. Keys appear in the order of the calls below, so moving a call changes the report's
// layout.
void write_document(std::ostream& out, const RecordSummary& record, const RecordEvidenceRecords& r) {
  const bool ft4 = model_ft4_clean(r.model_ft4);
  const bool sprite = sprite_ft4_clean(r.sprite_ft4);
  // Both modes must be 1, the shadow mode. A session that asked for 1 but ran with 0 fails even if
  // every primitive matched. The model_ft3 and field_polyline records take no part.
  const bool pass = r.mode.requested_render_mode == 1 && r.mode.effective_render_mode == 1 && ft4 && sprite;
  EvidenceJson j(out);
  j.begin_object();
  j.string("schema", "orvandale.native-render-session-evidence/v2");
  j.string("status", pass ? "PASS" : "FAIL");
  j.begin_object("input");
  // A constant is enough, since write_record_evidence returns before this point when the record is
  // not complete.
  j.boolean("complete", true);
  j.u64("vblanks", record.vblanks);
  // Exactly one of the two keys is written: a record that ended on close has no stop field to
  // report, so a reader must be ready for checkpoint_field to be absent.
  if (record.record_on_close)
    j.string("completion", "record_on_close");
  else
    j.u64("checkpoint_field", record.stop_field);
  j.end_object();
  j.begin_object("render");
  // Names replace the numbers here: requested 1 with effective 0 reads "shadow" and "original",
  // which shows why such a report has the status FAIL.
  j.string("requested", render_mode_name(r.mode.requested_render_mode));
  j.string("effective", render_mode_name(r.mode.effective_render_mode));
  j.end_object();

  const OdRenderAuthModelFt4Snapshot& m4 = r.model_ft4;
  j.begin_object("model_ft4");
  // Same value that entered the overall verdict, so a reader can tell which producer caused a
  // FAIL.
  j.string("status", ft4 ? "PASS" : "FAIL");
  j.u64("dispatch_begins", m4.dispatch_begins);
  j.u64("dispatch_caller_rejects", m4.dispatch_caller_rejects);
  j.u64("dispatch_mode_rejects", m4.dispatch_mode_rejects);
  j.u64("average_seams", m4.average_seams);
  j.u64("farthest_seams", m4.farthest_seams);
  j.u64("seams_without_context", m4.seams_without_context);
  j.u64("invocations", m4.invocations);
  j.u64("primitives", m4.primitives);
  j.u64("matches", m4.matches);
  j.u64("mismatches", m4.mismatches);
  j.u64("payload_mismatches", m4.payload_mismatches);
  j.u64("geometry_mismatches", m4.geometry_mismatches);
  j.u64("tag_mismatches", m4.tag_mismatches);
  j.u64("ot_mismatches", m4.ot_mismatches);
  j.u64("cursor_mismatches", m4.cursor_mismatches);
  j.u64("counter_mismatches", m4.counter_mismatches);
  j.u64("template_captures", m4.template_captures);
  j.u64("template_hits", m4.template_hits);
  j.u64("template_misses", m4.template_misses);
  j.u64("last_primitive_count", m4.last_primitive_count);
  j.u64("first_mismatch_primitive", m4.first_mismatch_primitive);
  j.u64("first_mismatch_packet", m4.first_mismatch_packet);
  j.u64("last_model_address", m4.last_model_address);
  j.u64("last_topology_base", m4.last_topology_base);
  j.u64("last_material_base", m4.last_material_base);
  j.u64("last_attribute_address", m4.last_attribute_address);
  j.u64("last_material_word", m4.last_material_word);
  j.u64("last_group_count", m4.last_group_count);
  j.u64("last_target_count", m4.last_target_count);
  j.u64("last_dispatch_caller", m4.last_dispatch_caller);
  j.u64("last_dispatch_mode", m4.last_dispatch_mode);
  j.u64("last_seam_pc", m4.last_seam_pc);
  j.u64("prepare_failure_detail", m4.prepare_failure_detail);
  write_payload_mismatch_object(j, "first_payload_mismatch", m4.first_payload_mismatch);
  j.u64("blocker", m4.blocker);
  j.boolean("pending", m4.pending);
  j.boolean("blocked", m4.blocked);
  j.end_object();

  const OdRenderAuthModelFt3Snapshot& m3 = r.model_ft3;
  // Has no status key, because this producer does not affect the verdict. Its mismatches have to
  // be read from the counters.
  j.begin_object("model_ft3");
  j.u64("invocations", m3.invocations);
  j.u64("native_cutovers", m3.native_cutovers);
  j.u64("native_primitives", m3.native_primitives);
  j.u64("primitives", m3.primitives);
  j.u64("matches", m3.matches);
  j.u64("mismatches", m3.mismatches);
  j.u64("payload_mismatches", m3.payload_mismatches);
  j.u64("geometry_mismatches", m3.geometry_mismatches);
  j.u64("tag_mismatches", m3.tag_mismatches);
  j.u64("ot_mismatches", m3.ot_mismatches);
  j.u64("cursor_mismatches", m3.cursor_mismatches);
  j.u64("counter_mismatches", m3.counter_mismatches);
  j.u64("template_captures", m3.template_captures);
  j.u64("template_hits", m3.template_hits);
  j.u64("template_misses", m3.template_misses);
  j.u64("raw_color_differences", m3.raw_color_differences);
  j.u64("first_mismatch_packet", m3.first_mismatch_packet);
  j.u64("last_group_count", m3.last_group_count);
  j.u64("last_target_count", m3.last_target_count);
  j.u64("prepare_failure_detail", m3.prepare_failure_detail);
  write_payload_mismatch_object(j, "first_payload_mismatch", m3.first_payload_mismatch);
  j.u64("blocker", m3.blocker);
  j.boolean("pending", m3.pending);
  j.boolean("blocked", m3.blocked);
  j.end_object();

  const OdRenderAuthSpriteFt4Snapshot& sp = r.sprite_ft4;
  j.begin_object("sprite_ft4");
  // Rests on projections, matches, mismatches and the three flags context_active, pending and
  // blocked. The other values in this object are for diagnosis.
  j.string("status", sprite ? "PASS" : "FAIL");
  j.u64("native_cutovers", sp.native_cutovers);
  j.u64("native_primitives", sp.native_primitives);
  j.u64("field_builder_begins", sp.field_builder_begins);
  j.u64("field_builder_native_cutovers", sp.field_builder_native_cutovers);
  j.u64("field_builder_native_primitives", sp.field_builder_native_primitives);
  j.u64("field_builder_template_captures", sp.field_builder_template_captures);
  j.u64("field_builder_template_updates", sp.field_builder_template_updates);
  j.u64("field_builder_template_invalidations", sp.field_builder_template_invalidations);
  j.u64("field_builder_template_count", sp.field_builder_template_count);
  j.u64("field_builder_dma_replay_primitives", sp.field_builder_dma_replay_primitives);
  j.u64("field_builder_primitives", sp.field_builder_primitives);
  j.u64("field_builder_matches", sp.field_builder_matches);
  j.u64("field_builder_mismatches", sp.field_builder_mismatches);
  j.u64("field_builder_active_scenes", sp.field_builder_active_scenes);
  j.u64("callers", sp.callers);
  j.u64("empty_callers", sp.empty_callers);
  j.u64("projections", sp.projections);
  j.u64("matches", sp.matches);
  j.u64("mismatches", sp.mismatches);
  j.u64("geometry_mismatches", sp.geometry_mismatches);
  j.u64("payload_mismatches", sp.payload_mismatches);
  j.u64("last_caller", sp.last_caller);
  j.u64("last_field_builder_caller", sp.last_field_builder_caller);
  j.u64_array("field_builder_caller_candidates", sp.field_builder_caller_candidates, 4);
  j.u64_array("field_builder_caller_counts", sp.field_builder_caller_counts, 4);
  j.u64("field_builder_first_mismatch_packet", sp.field_builder_first_mismatch_packet);
  j.u64("field_builder_first_mismatch_descriptor", sp.field_builder_first_mismatch_descriptor);
  j.u64("field_builder_first_mismatch_caller", sp.field_builder_first_mismatch_caller);
  j.u64("field_builder_first_mismatch_bits", sp.field_builder_first_mismatch_bits);
  j.u64_array("field_builder_expected_xy", sp.field_builder_expected_xy, 4);
  j.u64_array("field_builder_actual_xy", sp.field_builder_actual_xy, 4);
  j.u64_array("field_builder_expected_uv", sp.field_builder_expected_uv, 4);
  j.u64_array("field_builder_actual_uv", sp.field_builder_actual_uv, 4);
  j.u64("field_builder_expected_tpage", sp.field_builder_expected_tpage);
  j.u64("field_builder_actual_tpage", sp.field_builder_actual_tpage);
  j.u64("field_builder_expected_clut", sp.field_builder_expected_clut);
  j.u64("field_builder_actual_clut", sp.field_builder_actual_clut);
  j.u64("field_builder_actual_command", sp.field_builder_actual_command);
  j.u64("field_builder_blocker", sp.field_builder_blocker);
  j.u64("field_builder_min_packet", sp.field_builder_min_packet);
  j.u64("field_builder_max_packet", sp.field_builder_max_packet);
  j.u64("last_sprite_address", sp.last_sprite_address);
  j.u64("last_data_address", sp.last_data_address);
  j.u64("last_descriptor_address", sp.last_descriptor_address);
  j.u64("last_primitive_count", sp.last_primitive_count);
  j.u64("first_mismatch_packet", sp.first_mismatch_packet);
  j.u64("first_mismatch_descriptor", sp.first_mismatch_descriptor);
  write_payload_mismatch_object(j, "first_payload_mismatch", sp.first_payload_mismatch);
  j.u64("blocker", sp.blocker);
  j.u64("blocker_detail", sp.blocker_detail);
  j.boolean("context_active", sp.context_active);
  j.boolean("pending", sp.pending);
  j.boolean("blocked", sp.blocked);
  // Separate from the pending and blocked flags above, and not part of the sprite status: this
  // object can say PASS while either of these two is true.
  j.boolean("field_builder_pending", sp.field_builder_pending);
  j.boolean("field_builder_blocked", sp.field_builder_blocked);
  j.end_object();

  write_field_polyline_object(j, r.field_polyline);
  j.end_object();
  // The result can be dropped because a stream error stays set, and the caller tests the stream
  // after closing it.
  j.finish();
}

}  // namespace

// The document is built under a temporary name, so the final name never shows a half-written
// report. Each failure returns false with a reason, and the failures after the partial file was
// opened also remove it.
bool write_record_evidence(const char* path, const RecordSummary& record, const RecordEvidenceRecords& records,
                           std::string* error) {
  // A null or empty path is refused here as well, with the same message as an incomplete record.
  if (!record.complete || !path || !*path) return fail(error, "input record is not complete");
  // Anything at the destination, a dangling link included, is left alone.
  struct stat st;
  // Only ENOENT lets the write go on. Other lstat errors, such as a directory that may not be
  // searched, count as a refusal too, because they do not show that the name is free.
  if (lstat(path, &st) == 0 || errno != ENOENT) return fail(error, "record evidence destination must not exist");
  // Kept beside the destination, since rename cannot move a file to another file system.
  const std::string partial = std::string(path) + ".partial";
  // Removes what an interrupted write may have left. Usually there is nothing to remove, so the
  // result is ignored.
  unlink(partial.c_str());
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return fail(error, "cannot create record evidence");
  write_document(out, record, records);
  // Closing flushes the buffer, so an error such as a full disk may appear only now. It must come
  // before the check and the rename.
  out.close();
  // The rename runs only if the stream had no error, so a truncated document is never given the
  // final name.
  if (out.fail() || rename(partial.c_str(), path) != 0) {
    unlink(partial.c_str());
    return fail(error, "cannot atomically publish record evidence");
  }
  return true;
}

// Each producer is read into its own snapshot type and then converted by the matching
// map_shadow_record overload. Whether the record is complete is tested only in the call at the
// end, so the snapshots are taken even when the write is then refused.
bool write_record_evidence(const char* path, std::string* error) {
  // Zero-initialized, as are the snapshots, so that a field nobody fills prints as zero or false
  // and not as stray memory.
  RecordEvidenceRecords records{};
  ModelPipelineFt4Snapshot model_ft4{};
  psx_od_render_auth_model_ft4_shadow_snapshot(&model_ft4);
  map_shadow_record(model_ft4, &records.model_ft4);
  ModelPipelineFt3Snapshot model_ft3{};
  psx_od_render_auth_model_ft3_shadow_snapshot(&model_ft3);
  map_shadow_record(model_ft3, &records.model_ft3);
  ModelPipelineSpriteSnapshot sprite_ft4{};
  psx_od_render_auth_sprite_ft4_shadow_snapshot(&sprite_ft4);
  map_shadow_record(sprite_ft4, &records.sprite_ft4);
  FieldPolylineDiagnostics polyline{};
  psx_od_render_auth_field_polyline_snapshot(&polyline);
  map_shadow_record(polyline, &records.field_polyline);
  // Fills the record directly, as the mode needs no mapping.
  psx_od_render_auth_mode_snapshot(&records.mode);
  return write_record_evidence(path, record_summary(), records, error);
}

}  // namespace input_replay
