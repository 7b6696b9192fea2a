// Native render-path diagnostics on the emulation side: the render
// authority's projected lifecycle and records, the native core's renderer
// state, VRAM resources, surface graph and VRAM journal, the native
// stream's attribution of unbound packets and the capture profile. The
// render authority and the native core come with the game, while many
// programs link the debug server without them: their functions are weak
// references, and a program without them reports zeros, empty lists or an
// unavailable snapshot.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "debug/commands/commands.h"
#include "debug/commands/json_members.h"
#include "debug/commands/owner_record.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/output_files.h"
#include "debug/protocol/request_args.h"
#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/observation/capture_profile.h"
#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_auth_snapshots.h"
#include "game/authority/render_authority_diagnostics.h"
#include "game/authority/routing/route_router.h"
#include "game/authority/composition/runtime_composition_snapshots.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "game/authority/observation/ui_ordering_table.h"
#include "game/native_render/native_stream_snapshot.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/vram_resources.h"
#include "game/native_render/vram/vram_journal.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"

#pragma weak od_render_vram_journal_copy_mutations
#pragma weak od_render_vram_journal_snapshot
#pragma weak guest_render_native_stream_snapshot
#pragma weak od_render_runtime_composition_tim_route_diagnostics
#pragma weak od_render_capture_profile_control
#pragma weak od_render_capture_profile_read
#pragma weak od_render_capture_profile_ring
#pragma weak psx_od_render_auth_static_artifact_diagnostics
#pragma weak od_render_runtime_composition_resident_text_snapshot
#pragma weak od_render_runtime_composition_pre_scene_snapshot
#pragma weak od_render_runtime_composition_field_fragment_snapshot

// The facade's forwarder of the TIM-route record.
extern "C" void psx_od_render_auth_tim_route_diagnostics(od_render_tim_route_diagnostics* out) __attribute__((weak));

namespace {

using ull = unsigned long long;

// Serves both as the capacity of the journal copy and as the ceiling for the requested count, so a
// request cannot ask for more records than the copy holds.
constexpr uint32_t kJournalCopy = 8192;

// Whether two rectangles overlap, each side taken as 16 bits.
bool intersects(const VramMutationRecord& m, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Sides are widened to 32 bits before adding, so 65535 + 65535 does not wrap. The rectangles are
  // half open: a record at x 0 with width 64 does not overlap a query starting at x 64, because 64
  // < 64 fails.
  const uint32_t ax = m.x, ay = m.y, aw = m.width, ah = m.height;
  const uint32_t bx = uint16_t(x), by = uint16_t(y), bw = uint16_t(w), bh = uint16_t(h);
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

void add_mutation(DebugTextBlock& t, const VramMutationRecord& m, bool first) {
  // source_kind is derived here: 1 when producer is nonzero, 0 otherwise. The command's addresses
  // and words are printed whether or not the record is attributed, so a reader has to look at the
  // command's valid member first.
  t.add("%s{\"event\":%llu,\"generation\":[%llu,%llu],\"cycle\":%llu,\"interval\":%llu,\"device\":%u,"
        "\"operation\":%u,\"direction\":%u,\"source\":[%u,%u],\"destination\":[%u,%u,%u,%u],\"payload\":%llu,"
        "\"digest\":\"0x%llX\",\"payload_authority\":[%llu,%u,%u,%s],\"command\":{\"valid\":%s,"
        "\"source\":\"0x%08X\",\"pc\":\"0x%08X\",\"function\":\"0x%08X\",\"ra\":\"0x%08X\",\"source_kind\":%u,"
        "\"opcode\":%u,\"count\":%u,\"words\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}}",
        first ? "" : ",", ull(m.serial), ull(m.generation_before), ull(m.generation_after), ull(m.cycle_count),
        ull(m.vblank_count), m.upload_origin, m.kind, m.mutation_class, m.source_x, m.source_y, m.x, m.y, m.width,
        m.height, ull(m.size), ull(m.payload_digest), ull(m.upload_serial), m.upload_depth, m.producer,
        m.authoritative ? "true" : "false", m.attributed ? "true" : "false", m.source_address, m.store_pc,
        m.function, m.return_address, unsigned(m.producer != 0), m.opcode, m.param_count, m.params[0], m.params[1],
        m.params[2], m.params[3]);
}

// The pre-scene queue and the field fragments hold the same item record,
// up to 16 of each in the reply: the guest command address and the two
// identity words, the texture page (its page column, row and colour depth),
// the texture and position bounds, and whether the draw resolved to a
// resource (current or not, with the resource's digest). A field fragment
// also lists the first vertex's colour, the drawing area, the drawing
// offset the item does not keep (0, 0) and its material (textured, raw
// texture, semi-transparency mode).
constexpr uint32_t kStagedItems = 16;

void add_staged_item(DebugTextBlock& t, const od_render_pre_scene_entry& e, bool fragment) {
  // The page is taken from the tpage bits: 0 to 3 for the column, 4 for the row, 7 and 8 for the
  // depth. 0x0095 gives [5,1,1].
  const unsigned tpage = e.draw_header;
  t.add("{\"packet\":\"0x%08X\",\"producer\":\"0x%08X\",\"primitive\":%u,\"tpage\":\"0x%04X\",\"page\":[%u,%u,%u],"
        "\"uv\":[%u,%u,%u,%u],\"xy\":[%d,%d,%d,%d],",
        e.item_words[0], e.item_words[1], e.item_value, tpage, tpage & 0xF, (tpage >> 4) & 1, (tpage >> 7) & 3,
        e.texture_bounds[0], e.texture_bounds[1], e.texture_bounds[2], e.texture_bounds[3], e.position_bounds[0],
        e.position_bounds[1], e.position_bounds[2], e.position_bounds[3]);
  // These members sit between two unconditional pieces: the text before them ends with a comma and
  // the resolved member after them closes the object, so leaving them out still gives valid JSON.
  if (fragment)
    t.add("\"rgb\":[%u,%u,%u],\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[0,0],\"material\":[%s,%u,%u],",
          e.first_vertex_bytes[0], e.first_vertex_bytes[1], e.first_vertex_bytes[2], e.draw_words[2], e.draw_words[3],
          e.draw_words[4], e.draw_words[5], e.header_bytes[0] ? "true" : "false", e.header_bytes[1], e.header_byte);
  t.add("\"resolved\":[%s,%s,\"0x%llX\"]}", e.resolved ? "true" : "false", e.current ? "true" : "false",
        ull(e.resource.digest));
}

}  // namespace

// Copies the journal, then filters the copy by operation and rectangle from its last entry back to
// its first, so count limits the matches returned and not the records examined. The total and the
// state come from the journal itself and are not filtered.
void debug_cmd_native_vram_journal(int32_t id, const char* line) {
  // -1 stands for an argument that was not given. A negative operation matches every kind, and the
  // rectangle filter applies only when all four of its numbers are usable; a request without a
  // height is not filtered by place.
  const int32_t operation = debug_arg_int(line, "operation", -1), x = debug_arg_int(line, "x", -1),
                y = debug_arg_int(line, "y", -1), w = debug_arg_int(line, "width", -1),
                h = debug_arg_int(line, "height", -1);
  int32_t count = debug_arg_int(line, "count", 128);
  if (count < 1) count = 1;
  if (count > int32_t(kJournalCopy)) count = int32_t(kJournalCopy);
  const bool rectangle = x >= 0 && y >= 0 && w > 0 && h > 0;
  VramMutationRecord* copy = static_cast<VramMutationRecord*>(calloc(kJournalCopy, sizeof(VramMutationRecord)));
  // The block is budgeted at 512 bytes a record plus 256 for the rest: the default count of 128
  // gives 65792 bytes, the largest count 4194560.
  const size_t block = size_t(count) * 512 + 256;
  DebugTextBlock text(block);
  if (!copy || !text.text) {
    free(copy);
    return debug_reply_error(id, "alloc failed");
  }
  uint64_t total = 0;
  // The function is a weak reference, so its address is tested before the call; without it nothing
  // is copied and the reply holds an empty list.
  const uint32_t copied =
      od_render_vram_journal_copy_mutations ? od_render_vram_journal_copy_mutations(copy, kJournalCopy, &total) : 0;
  VramJournalSnapshot s{};
  if (od_render_vram_journal_snapshot) od_render_vram_journal_snapshot(&s);
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"state\":[%llu,%llu,%llu,%llu,%u],\"mutations\":[", id, ull(total),
           ull(s.mutation_serial), ull(s.content_generation), ull(s.records_appended), ull(s.generation_conflicts),
           s.open_transfers);
  size_t returned = 0;
  bool overflow = false;
  // The decrement happens inside the test, so with three records the body sees 2, 1, 0 and with
  // none it is not entered. The number returned by the journal is capped at the capacity, which
  // keeps the index inside the copy.
  for (uint32_t i = copied < kJournalCopy ? copied : kJournalCopy; i-- > 0 && returned < size_t(count);) {
    const VramMutationRecord& m = copy[i];
    if (operation >= 0 && m.kind != uint32_t(operation)) continue;
    if (rectangle && !intersects(m, x, y, w, h)) continue;
    add_mutation(text, m, returned == 0);
    ++returned;
    // The limit lies 32 bytes below the block's size, which leaves room for the closing text; for
    // a count of 1 that is 736 of 768. Reaching it turns the whole reply into an error instead of
    // a shortened list.
    if (text.length >= size_t(count) * 512 + 224) {
      overflow = true;
      break;
    }
  }
  free(copy);
  if (!overflow) text.add("],\"returned\":%zu}", returned);
  if (overflow || text.length >= size_t(count) * 512 + 224)
    return debug_reply_error(id, "native_vram_journal response overflow");
  debug_server_send_line(text.text);
}

namespace {

// The places of the n largest counts, in descending order: a later entry
// displaces a kept one only with a strictly larger count, so equal counts
// keep the lower index first. Unfilled places stay -1.
template <typename CountOf>
void top_entries(int n, int entries, CountOf count_of, int* out) {
  for (int k = 0; k < n; ++k) out[k] = -1;
  for (int i = 0; i < entries; ++i) {
    const uint64_t c = count_of(i);
    // Zero counts are passed over, so a place is filled only by an entry that occurred, and -1
    // keeps meaning that there was no such entry.
    if (c == 0) continue;
    // Starts past the last place and climbs while the place above is empty or holds a smaller
    // count; staying at n means the entry is not among the best. With two places and counts 5, 9,
    // 5 the result is entries 1 and 0: the third count is not larger than the 5 already kept.
    int at = n;
    while (at > 0 && (out[at - 1] < 0 || c > count_of(out[at - 1]))) --at;
    if (at == n) continue;
    // Moves from the end towards at, since the other direction would copy one entry over all the
    // places below it.
    for (int k = n - 1; k > at; --k) out[k] = out[k - 1];
    out[at] = i;
  }
}

}  // namespace

void debug_cmd_native_stream_attribution(int32_t id, const char*) {
  GuestRenderNativeStreamSnapshot* s =
      static_cast<GuestRenderNativeStreamSnapshot*>(calloc(1, sizeof(GuestRenderNativeStreamSnapshot)));
  if (!s) return debug_reply_error(id, "alloc failed");
  if (!guest_render_native_stream_snapshot || guest_render_native_stream_snapshot(s) != 0) {
    free(s);
    return debug_reply_error(id, "native stream snapshot unavailable");
  }
  constexpr int kTop = 8;
  constexpr size_t kBlock = 32768;
  int opcodes[kTop], hotspots[kTop];
  // The 256 opcode counters are indexed by the opcode itself, so the place found is also the
  // opcode printed; the hotspot places are indices into a table of 64.
  top_entries(kTop, 256, [s](int i) { return s->native_unbound_opcode_counts[i]; }, opcodes);
  top_entries(kTop, 64, [s](int i) { return s->hotspots[i].count; }, hotspots);
  DebugTextBlock text(kBlock);
  if (!text.text) {
    free(s);
    return debug_reply_error(id, "alloc failed");
  }
  text.add("{\"id\":%d,\"ok\":true,\"top_opcodes\":[", id);
  for (int k = 0; k < kTop; ++k) {
    // An unfilled place is printed as opcode 0 with a zero count and zero addresses, which keeps
    // the list at eight entries; the count of 0 is what sets it apart from a real opcode 0.
    const int op = opcodes[k] < 0 ? 0 : opcodes[k];
    const bool kept = opcodes[k] >= 0;
    text.add("%s{\"opcode\":%u,\"count\":%llu,\"source\":\"0x%08X\",\"pc\":\"0x%08X\",\"return\":\"0x%08X\"}",
             k ? "," : "", unsigned(op), ull(kept ? s->native_unbound_opcode_counts[op] : 0),
             kept ? s->native_unbound_source_by_opcode[op] : 0, kept ? s->native_unbound_pc_by_opcode[op] : 0,
             kept ? s->native_unbound_return_address_by_opcode[op] : 0);
  }
  text.add("],\"top_hotspots\":[");
  for (int k = 0; k < kTop; ++k) {
    GuestRenderNativeHotspot h{};
    if (hotspots[k] >= 0) h = s->hotspots[hotspots[k]];
    text.add("%s{\"opcode\":%u,\"count\":%llu,\"error\":%llu,\"region\":\"0x%08X\",\"source\":\"0x%08X\","
             "\"packet_pc\":\"0x%08X\",\"packet_function\":\"0x%08X\",\"packet_return\":\"0x%08X\","
             "\"writer_pc\":\"0x%08X\",\"writer_function\":\"0x%08X\",\"writer_return\":\"0x%08X\","
             "\"payload_writers\":[",
             k ? "," : "", h.opcode, ull(h.count), ull(h.error), h.source_region_start, h.representative_source,
             h.packet_pc, h.packet_function, h.packet_return_address, h.writer_pc, h.writer_function,
             h.writer_return_address);
    for (int w = 0; w < 9; ++w)
      text.add("%s[\"0x%08X\",\"0x%08X\",\"0x%08X\"]", w ? "," : "", h.payload_writers[w].pc,
               h.payload_writers[w].function, h.payload_writers[w].return_address);
    text.add("]}");
  }
  text.add("]}");
  free(s);
  // A length within one of the block's size is taken as cut; the reply is then replaced by an
  // error, because a cut JSON text could not be parsed.
  if (text.length + 1 >= kBlock) return debug_reply_error(id, "native stream attribution response overflow");
  debug_server_send_line(text.text);
}

#pragma weak od_render_surface_graph_copy_publications
#pragma weak od_render_resource_capability_validate
#pragma weak psx_od_render_auth_projected_lifecycle_snapshot

void debug_cmd_native_surface_graph(int32_t id, const char*) {
  constexpr uint32_t kPublications = 128;
  constexpr size_t kBlock = 32768;
  SurfacePublication* list = static_cast<SurfacePublication*>(calloc(kPublications, sizeof(SurfacePublication)));
  DebugTextBlock text(kBlock);
  if (!list || !text.text) {
    free(list);
    return debug_reply_error(id, "alloc failed");
  }
  uint32_t count = 0;
  // An absent function or a nonzero result gives an error and not an empty list, so a count of 0
  // means a graph that answered without publications.
  if (!od_render_surface_graph_copy_publications ||
      od_render_surface_graph_copy_publications(list, kPublications, &count) != 0) {
    free(list);
    return debug_reply_error(id, "surface graph unavailable");
  }
  if (count > kPublications) count = kPublications;
  text.add("{\"id\":%d,\"ok\":true,\"count\":%zu,\"publications\":[", id, size_t(count));
  // No entry is started past 32255 characters, which leaves at least 513 bytes for the last one
  // and the closing text; the list may therefore be shorter than count says.
  for (uint32_t i = 0; i < count && text.length <= 32255; ++i) {
    const SurfacePublication& p = list[i];
    // The capability is checked against the publication's lifetime class and owner scope. When
    // that fails or the function is absent, authority_kind, the provenance flag and the authority
    // level show 0, false and 0, while the capability's own kind, holder and id are printed either
    // way. The level is also 0 for a validated kind other than 2.
    ResourceCapabilityDesc desc{};
    const bool validated = od_render_resource_capability_validate &&
                           od_render_resource_capability_validate(&p.capability, p.lifetime_class, p.owner_scope,
                                                                  &desc) == 0;
    const ResourceDescriptor& d = p.descriptor;
    text.add("%s{\"resource_id\":%llu,\"generation\":%llu,\"digest\":\"0x%llX\",\"kind\":%u,\"format\":%u,"
             "\"owner_generation\":%llu,\"size\":[%u,%u,%llu],\"descriptor\":[%u,%u,%u,%u,%u,%u,%u,%u],"
             "\"authority_kind\":%u,\"provenance\":[%u,\"0x%llX\",\"0x%llX\",%s,%u]}",
             i ? "," : "", ull(p.resource.identity_id), ull(p.resource.generation), ull(p.digest), p.kind, p.format,
             ull(p.owner_scope), p.width, p.height, ull(p.size), d.version, d.kind, d.width, d.height, d.pitch,
             d.vram_x, d.vram_y, d.depth, validated ? desc.kind : 0, p.capability.kind, ull(p.capability.holder),
             ull(p.capability.capability_id), validated ? "true" : "false",
             validated && desc.kind == 2 ? desc.authority_level : 0);
  }
  free(list);
  text.add("]}");
  // The block holds 32768 bytes, so a length of 32765 or more is treated as cut, even if the
  // closing text just fitted.
  if (text.length > 32764) return debug_reply_error(id, "native_surface_graph response overflow");
  debug_server_send_line(text.text);
}

void debug_cmd_od_projected_state(int32_t id, const char*) {
  ProjectedLifecycleCounters s{};
  // Without the authority the counters keep their zeros and the reply still says ok, so zeros
  // alone do not tell an idle lifecycle from an absent one.
  if (psx_od_render_auth_projected_lifecycle_snapshot) psx_od_render_auth_projected_lifecycle_snapshot(&s);
  DebugTextBlock text(4096);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,", id, ull(psx_core::host_frame_count()));
  // Appends to the same text block, so members written through m and pieces added straight to text
  // can alternate; a member added by hand needs m.sep() before it to get its comma.
  DebugJsonMembers m{text};
  // The lifecycle's own counters: a cutover of an object its initializer
  // never registered is a source miss; it counts no blocked source.
  m.u("initializer_begins", s.initializer_begins);
  m.u("initializer_registrations", s.initializer_results_matched);
  m.u("cutover_attempts", s.cutover_attempts);
  m.u("cutover_successes", s.cutovers_completed);
  m.u("cutover_rejections", s.rejects);
  m.u("last_rejection_blocker", s.last_reject_reason);
  m.u("native_primitives", s.primitives_written);
  m.u("source_misses", s.unknown_object_cutovers);
  m.u("source_blocked", 0);
  m.u("pending_resets", s.pending_resets);
  m.u("disable_resets", s.disable_resets);
  m.u("code_write_resets", s.code_writes);
  m.array("code_write_classes", s.code_writes_by_bit, OD_FIELD_PROJECTED_MASK_BITS);
  // Both arrays are indexed by the same class bit as code_write_classes above, so the three
  // entries at one position belong together.
  const uint32_t* class_addresses[2] = {s.first_address_by_bit, s.last_address_by_bit};
  const char* class_names[2] = {"code_write_class_first", "code_write_class_last"};
  for (int n = 0; n < 2; ++n) {
    m.sep();
    text.add("\"%s\":[", class_names[n]);
    for (int k = 0; k < OD_FIELD_PROJECTED_MASK_BITS; ++k)
      text.add(k ? ",\"0x%08X\"" : "\"0x%08X\"", class_addresses[n][k]);
    text.add("]");
  }
  // A write is its address and length (packed low and high) with the class
  // mask it touched.
  const uint64_t writes[2] = {s.first_code_write, s.last_code_write};
  const uint32_t masks[2] = {s.first_code_write_mask, s.last_code_write_mask};
  const char* write_names[2] = {"first_code_write", "last_code_write"};
  for (int n = 0; n < 2; ++n) {
    m.sep();
    text.add("\"%s\":[\"0x%08X\",%u,\"0x%08X\"]", write_names[n], uint32_t(writes[n]), uint32_t(writes[n] >> 32),
             masks[n]);
  }
  m.u("loader_resets", s.loader_resets);
  m.hex32("last_registered_object", 0);
  m.hex32("last_source_success_object", s.last_cutover_object);
  m.hex32("last_source_miss_object", s.last_unknown_object);
  text.add("}");
  debug_server_send_line(text.text);
}

// The TIM routes through the facade's forwarder, or straight from the
// composition where the facade is not in the program; neither: zeros.
void debug_cmd_native_tim_routes(int32_t id, const char*) {
  od_render_tim_route_diagnostics d{};
  // At most one source is asked: the address tests find which functions are linked, and the
  // forwarder wins when both are present.
  if (&psx_od_render_auth_tim_route_diagnostics) psx_od_render_auth_tim_route_diagnostics(&d);
  else if (&od_render_runtime_composition_tim_route_diagnostics) od_render_runtime_composition_tim_route_diagnostics(&d);
  DebugTextBlock text(1024);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,", id);
  DebugJsonMembers m{text};
  m.array("attempts", d.attempts, 4);
  m.array("authorized", d.proven, 4);
  m.array("successes", d.succeeded, 4);
  const uint64_t results[4] = {d.last_code[0], d.last_code[1], d.last_code[2], d.last_code[3]};
  const uint64_t blockers[4] = {d.last_state[0], d.last_state[1], d.last_state[2], d.last_state[3]};
  m.array("results", results, 4);
  m.array("blockers", blockers, 4);
  text.add("}");
  debug_server_send_line(text.text);
}

// The static-artifact record is the authority's (zeros without it).
void debug_cmd_native_static_artifacts(int32_t id, const char*) {
  uint64_t attempts = 0, successes = 0;
  uint32_t last_pc = 0, last_blocker = 0;
  if (&psx_od_render_auth_static_artifact_diagnostics)
    psx_od_render_auth_static_artifact_diagnostics(&attempts, &successes, &last_pc, &last_blocker);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"successes\":%llu,\"last_pc\":\"0x%08X\",\"last_blocker\":%u}", id,
      ull(attempts), ull(successes), last_pc, last_blocker);
}

// The resident text producer's mirror of the game's text state, through the
// composition (zeros without the game): the text object is the context, the
// secondary object the advance context, the glyph object and its parameter
// the render context and ordering table.
void debug_cmd_native_resident_text_state(int32_t id, const char*) {
  ResidentTextSnapshot r{};
  debug_owner_fill(od_render_runtime_composition_resident_text_snapshot, &r);
  DebugTextBlock text(2048);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,", id);
  DebugJsonMembers m{text};
  m.u("observation_count", r.events);
  m.u("invalidation_count", r.resets);
  m.array("route_counts", r.row_counts, OD_RESIDENT_TEXT_ROWS);
  m.hex32("last_pc", r.last_pc);
  m.hex32("last_owner", r.last_proving_pc);
  m.hex32("context", r.text_object);
  m.hex32("advance_context", r.secondary_object);
  m.hex32("render_context", r.glyph_object);
  m.hex32("render_ot", r.glyph_parameter);
  m.hex32("font_address", r.font_table);
  m.hex64("font_digest", r.font_digest);
  uint64_t header[7], colors[3] = {r.red, r.green, r.blue};
  for (int i = 0; i < 7; ++i) header[i] = r.font_header[i];
  m.array("font_header", header, 7);
  const uint16_t* p = r.text_parameters;
  m.sep();
  // The first two layout values are read as signed 16-bit numbers and the other four as unsigned:
  // 0xFFF0 prints as -16 in the first place but as 65520 in the third.
  text.add("\"layout\":[%d,%d,%u,%u,%u,%u]", int16_t(p[0]), int16_t(p[1]), p[2], p[3], p[4], p[5]);
  m.array("colors", colors, 3);
  m.u("selected_row", r.row4_value);
  m.u("render_parity", r.glyph_object_flag);
  m.sep();
  // One word carries two numbers, printed high half first: a glyph_width_word1 of 0x00080010 fills
  // the third and fourth places with 8 and 16.
  text.add("\"last_glyph\":[%u,%u,%u,%u,%u,%u,%u,\"0x%08X\"]", r.glyph_index, r.glyph_word0, r.glyph_width_word1 >> 16,
           r.glyph_width_word1 & 0xFFFF, r.glyph_lead_code, r.glyph_code, r.glyph_code_a3, r.value_pointer);
  m.sep();
  text.add("\"last_row\":[\"0x%08X\",%u]", r.glyph_code_extra, r.glyph_code_flag);
  m.flag("context_valid", r.glyph_object_valid);
  m.flag("font_valid", r.font_present);
  m.flag("render_active", r.text_active);
  m.flag("frame_frozen", r.glyph_parameters_captured);
  text.add("}");
  debug_server_send_line(text.text);
}

namespace {

// The capture profile is switched by the debug server; its counters and
// ring are the profile owner's, absent from programs without the game.
int s_capture_profile_enabled = 0;

void write_profile_csv(FILE* csv) {
  // The heading is written before the ring is looked for, so without a ring the file is still a
  // readable table with no rows.
  fputs("seq,slot,result,duration_ns\n", csv);
  if (!&od_render_capture_profile_ring) return;
  const od_render_capture_sample* ring = nullptr;
  uint32_t capacity = 0;
  const uint64_t total = od_render_capture_profile_ring(&ring, &capacity);
  if (!ring || !capacity) return;
  // Sample numbers keep growing while the ring reuses its places, so only the last capacity
  // samples are left to read: a total of 1000 with 256 places gives 744 to 999, and 744 is found
  // at place 232.
  for (uint64_t seq = total > capacity ? total - capacity : 0; seq < total; ++seq) {
    // The relaxed load reads each sample whole but sets no order between samples; one recorded
    // during the loop may already have replaced the sample that seq names.
    const uint32_t e = ring[seq % capacity].load(std::memory_order_relaxed);
    // A sample packs the slot in its top 5 bits, the result in the next 2 and the duration in the
    // low 25, in units of 100 ns. 0x0A00000F is slot 1, result 1, 1500 ns. The largest duration,
    // 33554431 units, still fits 32 bits once multiplied.
    fprintf(csv, "%llu,%u,%u,%u\n", ull(seq), e >> 27, (e >> 25) & 3u, (e & 0x1FFFFFFu) * 100u);
  }
}

}  // namespace

// Works in a fixed order: the path is checked and the file opened, the switch and reset are
// applied, the ring is written to the file, and last the slots are read for the reply. With a path
// and a reset in one request, the file thus shows the ring as the reset left it.
void debug_cmd_native_capture_profile(int32_t id, const char* line) {
  // An enable of -1, the default, leaves the switch alone; 0 turns it off and a positive number
  // turns it on.
  const int32_t enable = debug_arg_int(line, "enable", -1), reset = debug_arg_int(line, "reset", 0);
  char path[512];
  const DebugPathArg given = debug_arg_path(line, "path", sizeof path, path);
  if (given == DEBUG_PATH_INVALID) return debug_reply_error(id, DEBUG_OUTPUT_INVALID);
  // A file that cannot be had is refused before the switch is touched.
  FILE* csv = nullptr;
  if (given == DEBUG_PATH_OK) {
    bool outside = false;
    csv = debug_output_fopen(path, &outside);
    if (!csv) return debug_reply_error(id, outside ? DEBUG_OUTPUT_OUTSIDE : "cannot open file");
  }
  const bool owner = &od_render_capture_profile_control != nullptr;
  if (enable >= 0) {
    // Remembered here even when the profile owner is absent, so enabled in the reply echoes the
    // last request and does not prove that anything is being counted.
    s_capture_profile_enabled = enable != 0;
    if (owner) od_render_capture_profile_control(s_capture_profile_enabled != 0, reset != 0);
  } else if (reset != 0 && owner) {
    // A reset on its own hands the current switch value back, since the control call takes both.
    od_render_capture_profile_control(s_capture_profile_enabled != 0, true);
  }
  if (csv) {
    write_profile_csv(csv);
    // The error flag has to be read while the stream is open. fclose stands first in the test
    // below so that it runs in either case, and its own failure counts because buffered data may
    // only be written then.
    const bool written = !ferror(csv);
    if (fclose(csv) != 0 || !written) return debug_reply_error(id, "write failed");
  }
  DebugTextBlock text(8192);
  if (!text.text) return debug_reply_error(id, "alloc failed");
  text.add("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"ram_stores\":%llu,\"slots\":[", id, s_capture_profile_enabled,
           ull(g_psx_ram_store_count));
  bool first = true;
  for (uint32_t slot = 0; &od_render_capture_profile_read && slot < OD_RENDER_CAPTURE_PROFILE_SLOTS; ++slot) {
    uint64_t calls = 0, ns = 0, results[3] = {};
    // Slots without calls are left out, so an entry is identified by its slot number and not by
    // its position in the list.
    if (!od_render_capture_profile_read(slot, &calls, &ns, results) || calls == 0) continue;
    // Leaves at least 257 bytes for one more entry and the closing text; slots beyond that are
    // dropped without an error.
    if (text.length > 7935) break;
    text.add("%s{\"slot\":%u,\"calls\":%llu,\"ns\":%llu,\"continue\":%llu,\"observed\":%llu,\"bypass\":%llu}",
             first ? "" : ",", slot, ull(calls), ull(ns), ull(results[0]), ull(results[1]), ull(results[2]));
    first = false;
  }
  text.add("]}");
  debug_server_send_line(text.text);
}

#pragma weak od_render_semantic_presentation_diagnostics
#pragma weak od_render_surface_graph_snapshot
#pragma weak od_render_vram_resources_snapshot
#pragma weak od_render_vram_resources_publications
#pragma weak od_render_vram_resources_retirements
#pragma weak od_render_vram_resources_retirement_total
#pragma weak psx_orvandale_read_scene
#pragma weak psx_orvandale_scene_generation

namespace {

// Gathered in one struct so that a single calloc zeroes all the records and a single free releases
// them; a record whose owner is absent is then reported as zeros.
struct RendererStateRecords {
  PresentationDiagnostics presentation;
  SurfaceGraphSnapshot graph;
  VramResourcesSnapshot vram;
  GlNativeCompilerDiagnostics compiler;
  psx_orvandale_scene scene;
};

void zeros(DebugJsonMembers& m, std::initializer_list<const char*> names) {
  for (const char* name : names) m.u(name, 0);
}

}  // namespace

// Members without a keeper in this build (the runtime snapshot of the
// render authority, the compositor's and the compiler's finer counters)
// report 0.
void debug_cmd_native_renderer_state(int32_t id, const char*) {
  RendererStateRecords* r = static_cast<RendererStateRecords*>(calloc(1, sizeof(RendererStateRecords)));
  DebugTextBlock text(8192);
  if (!r || !text.text) {
    free(r);
    return debug_reply_error(id, "alloc failed");
  }
  debug_owner_fill(od_render_semantic_presentation_diagnostics, &r->presentation);
  debug_owner_fill(od_render_surface_graph_snapshot, &r->graph);
  debug_owner_fill(od_render_vram_resources_snapshot, &r->vram);
  // Called without a presence check, unlike the owners around it, so a program with this command
  // has to link the renderer's diagnostics.
  gl_renderer_native_compiler_diagnostics(&r->compiler);
  debug_owner_fill(psx_orvandale_read_scene, &r->scene);
  // These references point into r, which is why it is freed only after the last member is written.
  const PresentationDiagnostics& p = r->presentation;
  const SurfaceGraphSnapshot& g = r->graph;
  const VramResourcesSnapshot& v = r->vram;
  const GlNativeCompilerDiagnostics& c = r->compiler;
  text.add("{\"id\":%d,\"ok\":true,", id);
  DebugJsonMembers m{text};
  m.u("scene_generation", psx_orvandale_scene_generation ? psx_orvandale_scene_generation() : 0);
  m.u("requested_module", r->scene.requested_module);
  m.u("active_module", r->scene.active_module);
  m.u("field_id", r->scene.field_id);
  m.u("movie_owner_active", 0);
  m.u("presentation_epoch", p.epoch);
  m.u("boundary_count", p.boundaries);
  m.u("invalidation_count", p.invalidations);
  m.u("last_invalidation_reason", p.last_invalidation_reason);
  m.u("scene_invalidations", p.invalidations_by_reason[0]);
  m.u("artifact_invalidations", p.invalidations_by_reason[1]);
  m.u("published_commits", p.published);
  m.u("rejected_commits", p.rejected);
  m.u("presented_endpoints", p.composed);
  m.u("source_queue_depth", p.source_queue_count);
  m.u("batch_queue_depth", p.batch_pending);
  m.u("publication_open", p.publication_open);
  m.u("graph_nodes", g.nodes);
  m.u("graph_edges", g.edges);
  m.u("graph_publications", g.publications);
  m.u("graph_rejections", g.rejections);
  m.u("vram_resource_owner_generation", v.scope);
  m.u("vram_resource_generation", v.last_mutation_generation);
  m.u("vram_resource_completed_loaders", v.commits);
  m.u("vram_resource_published_images", v.images_committed);
  m.u("vram_resource_published_cluts", v.cluts_committed);
  m.u("vram_resource_rejections", v.failures);
  m.u("vram_resource_publications", v.resident_count);
  const uint64_t last[5] = {v.last_x, v.last_y, v.last_width, v.last_height, v.last_kind};
  m.array("vram_resource_last", last, 5);
  m.u("sealed_captures", c.evaluations);
  m.u("compile_attempts", p.compile_attempts);
  m.u("compiled_endpoints", c.compiled_endpoints);
  m.u("compile_failures", c.compiler_failures);
  zeros(m, {"compile_blocker", "blocker_record_index", "blocker_resource_id", "blocker_resource_generation",
            "rendered_draw_pixels", "endpoint_visible_pixels"});
  // One array of zeros serves every fixed-zero array below; its 12 elements match the longest of
  // them, so a longer one would need it enlarged first.
  const uint64_t none[12] = {};
  m.array("consumed_records", none, 4);
  m.array("rendered_records", none, 3);
  zeros(m, {"last_endpoint_movie", "last_endpoint_depth24", "last_endpoint_discrete"});
  m.hex64("last_digest", 0);
  m.array("last_display", none, 4);
  zeros(m, {"last_edge_kind", "auth_active", "auth_armed", "auth_completed", "artifact_gen", "artifact_valid",
            "artifact_scene_gen"});
  m.array("prescene", none, 2);
  m.sep();
  // Written by hand because these members mix numbers, booleans and, further down, strings. Each
  // position is filled, so a reader that indexes into them finds the same shape every time.
  text.add("\"ui_ot\":[0,0,false],\"zoom\":[0,false,0,0,0,0,0,0],\"field_lifecycle\":[0,0,0,0,0,0,false,0,0]");
  m.array("native_invalidations", none, 7);
  m.array("mutation_invalidations", none, 12);
  m.sep();
  text.add("\"retained_movie\":[\"0x0\",0,false,false,0,0,0,0],\"restage\":[0,0,0,0,\"0x0000\",\"0x00000000\"]");
  text.add("}");
  free(r);
  debug_server_send_line(text.text);
}

// Four lists share one 24576-byte block in turn: publications, retirements, pre-scene items and
// field fragments. Each loop stops at its own length limit, so a long early list can shorten the
// later ones, while the counts printed beside them are not reduced.
void debug_cmd_native_vram_resources(int32_t id, const char*) {
  constexpr uint32_t kPublications = 64, kRetirements = 16;
  constexpr size_t kBlock = 24576;
  VramResourcePublicationInfo* pubs =
      static_cast<VramResourcePublicationInfo*>(calloc(kPublications, sizeof(VramResourcePublicationInfo)));
  VramResourceRetirement* rets = static_cast<VramResourceRetirement*>(calloc(kRetirements, sizeof(VramResourceRetirement)));
  DebugTextBlock text(kBlock);
  if (!pubs || !rets || !text.text) {
    free(pubs);
    free(rets);
    return debug_reply_error(id, "alloc failed");
  }
  uint32_t np = od_render_vram_resources_publications ? od_render_vram_resources_publications(pubs, kPublications) : 0;
  uint32_t nr = od_render_vram_resources_retirements ? od_render_vram_resources_retirements(rets, kRetirements) : 0;
  if (np > kPublications) np = kPublications;
  if (nr > kRetirements) nr = kRetirements;
  VramResourcesSnapshot v{};
  debug_owner_fill(od_render_vram_resources_snapshot, &v);
  text.add("{\"id\":%d,\"ok\":true,\"count\":%zu,\"cache\":[%u,%llu,%llu],\"mutation_updates\":[%llu,%llu],"
           "\"publications\":[",
           id, size_t(np), v.resident_count, ull(v.commits), ull(v.failures), ull(v.mutations_carried),
           ull(v.carry_faults));
  // Past 24191 characters no further publication is started, which leaves at least 385 bytes for
  // the last one; count above still gives the full np.
  for (uint32_t i = 0; i < np && text.length <= 24191; ++i) {
    const VramResourcePublicationInfo& p = pubs[i];
    text.add("%s{\"resource_id\":%llu,\"generation\":%llu,\"sequence\":%llu,\"digest\":\"0x%llX\","
             "\"rect\":[%u,%u,%u,%u],\"kind\":%u,\"owner_generation\":%llu,\"provenance\":[%u,\"0x%llX\",\"0x%llX\"],"
             "\"source_class\":%u,\"words\":[%llu,%llu,%llu]}",
             i ? "," : "", ull(p.ref.identity_id), ull(p.ref.generation), ull(p.serial), ull(p.digest), p.x, p.y,
             p.width, p.height, p.kind, ull(p.owner_scope), p.capability_kind, ull(p.capability_holder),
             ull(p.capability_id), p.importer_access, ull(p.zero_texels), ull(p.colour_texels), ull(p.mask_texels));
  }
  text.add("],\"retirement_total\":%llu,\"retirements\":[",
           ull(od_render_vram_resources_retirement_total ? od_render_vram_resources_retirement_total() : 0));
  for (uint32_t i = 0; i < nr && text.length <= 24063; ++i) {
    const VramResourceRetirement& e = rets[i];
    text.add("%s{\"sequence\":%llu,\"resource_id\":%llu,\"generation\":%llu,\"digest\":\"0x%llX\","
             "\"rect\":[%u,%u,%u,%u],\"kind\":%u,\"reason\":%u,\"mutation_generation\":%llu,"
             "\"mutation_digest\":\"0x%llX\",\"mutation_rect\":[%u,%u,%u,%u],\"mutation_source\":[%u,%u],"
             "\"mutation_operation\":%u,\"mutation_direction\":%u,\"command_valid\":%s,"
             "\"command\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",%u,\"0x%02X\"],"
             "\"command_words\":[%u,\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],\"preserve_exact\":%s,\"cached\":%s}",
             i ? "," : "", ull(e.serial), ull(e.ref.identity_id), ull(e.ref.generation), ull(e.digest), e.x, e.y,
             e.width, e.height, e.kind, e.reason, ull(e.mutation_generation), ull(e.mutation_digest), e.mutation_x,
             e.mutation_y, e.mutation_width, e.mutation_height, e.mutation_source_x, e.mutation_source_y,
             e.mutation_kind, e.mutation_class, e.attributed ? "true" : "false", e.attribution[0], e.attribution[1],
             e.attribution[2], e.attribution[3], e.attribution[4], e.opcode, e.param_count, e.params[0], e.params[1],
             e.params[2], e.params[3], e.upload ? "true" : "false", e.carry_record ? "true" : "false");
  }
  free(pubs);
  free(rets);
  // Not initialised: only entries that the snapshot functions report as filled are read. The array
  // is used twice, so the pre-scene items have to be printed before the fragments overwrite them.
  od_render_pre_scene_entry items[kStagedItems];
  const uint32_t staged =
      od_render_runtime_composition_pre_scene_snapshot ? od_render_runtime_composition_pre_scene_snapshot(items, kStagedItems) : 0;
  text.add("],\"pre_scene_count\":%zu,\"pre_scene\":[", size_t(staged));
  // The count may exceed the 16 places and is printed as returned; the second bound keeps the loop
  // inside the array.
  for (uint32_t i = 0; i < staged && i < kStagedItems && text.length <= 24255; ++i) {
    text.add(i ? "," : "");
    add_staged_item(text, items[i], false);
  }
  const uint64_t fragments = od_render_runtime_composition_field_fragment_snapshot
                                 ? od_render_runtime_composition_field_fragment_snapshot(items, kStagedItems)
                                 : 0;
  text.add("],\"field_fragment_count\":%zu,\"field_fragment\":[", size_t(fragments));
  // A fragment item is longer than a pre-scene one by its colour, area, offset and material
  // members, and its length limit is 100 characters lower.
  for (uint32_t i = 0; i < fragments && i < kStagedItems && text.length <= 24155; ++i) {
    text.add(i ? "," : "");
    add_staged_item(text, items[i], true);
  }
  text.add("]}");
  debug_server_send_line(text.text);
}
