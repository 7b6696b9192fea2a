// JSON writers of the native presentation's records (see native_json.h).
#include "debug/commands/native_json.h"

namespace {

using ull = unsigned long long;

// JSON accepts only the bare words true and false, so flags pass through here and are printed with
// %s; a nonzero value counts as true.
const char* truth(unsigned v) { return v ? "true" : "false"; }

// Appends with the block's rules and reports whether it all fit; a cut
// text is taken back to where it was.
template <typename... Args>
bool add_whole(DebugTextBlock& t, size_t mark, const char* format, Args... args) {
  t.add(format, args...);
  // The strict test gives up the last place, because a text that fills the block cannot be told
  // from one that was cut: with a size of 100, a length of 98 is kept and 99 is taken back.
  if (t.length + 1 < t.size) return true;
  // The mark may lie well before this piece. Callers pass the length from before their whole
  // object, so one failed piece removes everything they had written.
  t.length = mark;
  t.text[mark] = '\0';
  return false;
}

}  // namespace

void debug_json_trace_record(DebugTextBlock& t, const PresentationTraceEvent& e, bool first) {
  // The length is tested before the record and not after it, so a record that starts at exactly
  // 65535 characters is still appended and may run past the limit.
  if (t.length > kDebugTraceTextLimit) return;
  const PresentationStageRecord& s = e.source;
  const PresentationStageRecord& p = e.endpoint;
  // The arguments must follow the format's order exactly. The 64-bit values are cast to ull
  // because %llu expects unsigned long long, which uint64_t is not on every platform.
  t.add("%s{\"sequence\":%llu,\"flags\":%llu,\"identity\":[%llu,%llu,%llu,%llu,%u],\"semantic_digest\":\"0x%llX\","
        "\"source_display\":[%u,%u,%u],\"endpoint\":{\"valid\":%s,\"handle\":\"0x%llX\",\"backend_generation\":%llu,"
        "\"size\":[%u,%u],\"format\":%u,\"semantic_digest\":\"0x%llX\"},\"compile_fence\":%llu,"
        "\"completion_fence\":%llu,\"endpoint_mismatch_mask\":%u,\"worker_result\":%u,\"presenter_result\":%u}",
        first ? "" : ",", ull(e.sequence), ull(e.flags), ull(s.epoch), ull(s.source_sequence), ull(s.guest_vblank),
        ull(s.guest_cycle), s.scene_generation, ull(s.semantic_digest), s.width, s.height, s.phase_count,
        truth(p.valid), ull(p.endpoint_handle), ull(p.backend_generation), p.width, p.height, p.format,
        ull(p.semantic_digest), ull(e.compile_fence), ull(e.completion_fence), e.endpoint_mismatch_mask,
        e.worker_result, e.presenter_result);
}

bool debug_json_guest_reference(DebugTextBlock& t, uint64_t sequence, const GlNativeGuestReference& r, bool first) {
  // Every piece below goes back to this one mark, so a failure in the last sample also takes out
  // the header and the leading comma.
  const size_t mark = t.length;
  const uint32_t f = r.flags;
  // Packed words are split while printing: each part_counts entry gives consumed its low and then
  // its high 32 bits, and source_word gives pass_operations its bytes from the lowest up, so
  // 0x04030201 prints as 1,2,3,4. The flags word becomes mismatch_mask.
  const bool ok = add_whole(
      t, mark,
      "%s{\"sequence\":%llu,\"identity\":[%llu,%llu,%llu,%llu,%u],\"audit\":{\"semantic_digest\":\"0x%llX\","
      "\"record_digest\":\"0x%llX\",\"scene\":[%u,%u,%u],\"source_interval_vblanks\":%u,\"source_display\":[%u,%u],"
      "\"consumed\":[%u,%u,%u,%u,%u,%u],\"rendered\":[%u,%u,%u,%u,%u,%llu,%llu],\"pass_operations\":[%u,%u,%u,%u]},"
      "\"valid\":[%s,%s,%s],\"comparison\":{\"valid\":%s,\"matches_endpoint\":%s,\"mismatch_mask\":%u,"
      "\"mismatch_pixels\":%llu,\"bounds\":[%u,%u,%u,%u]},\"reference\":{\"digest\":\"0x%llX\",\"size\":[%u,%u],"
      "\"depth24\":%s},\"endpoint\":{\"digest\":\"0x%llX\",\"size\":[%u,%u],\"depth24\":%s},\"samples\":[",
      first ? "" : ",", ull(sequence), ull(r.epoch), ull(r.source_sequence), ull(r.guest_vblank), ull(r.guest_cycle),
      uint32_t(r.scene_generation), ull(r.seal_digest), ull(r.running_digest), r.header_words[0], r.header_words[1],
      r.header_words[2], r.header_words[3], r.origin_x, r.origin_y, uint32_t(r.part_counts[0]),
      uint32_t(r.part_counts[0] >> 32), uint32_t(r.part_counts[1]), uint32_t(r.part_counts[1] >> 32),
      uint32_t(r.part_counts[2]), uint32_t(r.part_counts[2] >> 32), r.compositor_passes,
      uint32_t(r.compositor_counters[0]), uint32_t(r.compositor_counters[1]), uint32_t(r.compositor_counters[2]),
      uint32_t(r.compositor_counters[3]), ull(r.native_non_black), ull(r.copy_word), r.source_word & 0xFF,
      (r.source_word >> 8) & 0xFF, (r.source_word >> 16) & 0xFF, r.source_word >> 24, truth(r.valid),
      truth(r.picture_attached), truth(r.compared), truth(r.compared), truth(r.matched), f, ull(r.difference_count),
      r.box[0], r.box[1], r.box[2], r.box[3], ull(r.guest_digest), r.guest_width, r.guest_height,
      truth(r.guest_24bit), ull(r.native_digest), r.native_width, r.native_height, truth(r.native_24bit));
  if (!ok) return false;
  // At most eight samples are listed, whatever the record has stored; a zero or negative count
  // gives an empty list.
  int samples = r.stored_differences;
  if (samples > 8) samples = 8;
  if (samples > kDebugGuestReferenceSamples) samples = kDebugGuestReferenceSamples;
  for (int i = 0; i < samples; ++i)
    if (!add_whole(t, mark, "%s[%u,%u,\"0x%08X\",\"0x%08X\"]", i ? "," : "", r.difference_x[i], r.difference_y[i],
                   r.guest_value[i], r.native_value[i]))
      return false;
  return add_whole(t, mark, "]}");
}

int debug_json_native_primitive(DebugTextBlock& t, const char* name, const GpuSemanticDraw& d) {
  const size_t mark = t.length;
  if (!add_whole(t, mark,
                 "\"%s\":{\"identity\":{\"valid\":%s,\"scene\":%llu,\"producer\":%u,\"primitive\":%u},\"topology\":%u,"
                 "\"screen_space_2d\":%u,\"triangles\":%u,\"lines\":%u,\"material\":{\"tpage\":%u,\"clut\":[%u,%u],"
                 "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],\"texture_depth\":%u,\"blend_mode\":%u,"
                 "\"shading\":%u,\"textured\":%u,\"raw_texture\":%u,\"semi_transparent\":%u},\"vertices\":[",
                 name, truth(d.interpolation_identity_set), ull(d.interpolation_scene), d.interpolation_id,
                 d.interpolation_index, d.kind, d.sprite, d.triangle_count, d.line_count, d.texpage,
                 unsigned(uint16_t(d.clut_x)), unsigned(uint16_t(d.clut_y)), d.draw_left, d.draw_top, d.draw_right,
                 d.draw_bottom, d.offset_x, d.offset_y, d.depth, d.semi_mode, d.gouraud, d.textured, d.raw_texture,
                 d.semi_transparent))
    return 0;
  const bool lines = d.kind != GPU_SEMANTIC_POLYGON;
  // No more than two groups are listed, although the header above prints the full counts: two
  // triangles give six vertices, two lines give four.
  const int groups = lines ? (d.line_count > 2 ? 2 : d.line_count) : (d.triangle_count > 2 ? 2 : d.triangle_count);
  const int per = lines ? 2 : 3;
  // The comma depends on the whole list and not on k, which starts again at 0 in the second group.
  bool first = true;
  for (int g = 0; g < groups; ++g)
    for (int k = 0; k < per; ++k) {
      const GpuSemanticVertex& v = lines ? d.lines[g].v[k] : d.triangles[g].v[k];
      if (!add_whole(t, mark, "%s[%d,%d,%d,%d,%d,%d,%u,%u,%u,%u]", first ? "" : ",", v.x, v.y, v.u, v.v,
                     v.projective_payload[0], v.projective_payload[1], v.r, v.g, v.b, v.projective))
        return 0;
      first = false;
    }
  return add_whole(t, mark, "]}") ? 1 : 0;
}
