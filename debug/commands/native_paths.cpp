// Native render-path diagnostics on the emulation side: the VRAM journal's
// mutations with their filters and the native stream's attribution of
// unbound packets. The native render core comes with the game, while many
// programs link the debug server without it: its functions are weak
// references, and a program without them reports an empty journal and an
// unavailable stream.
#include <stdlib.h>
#include <string.h>

#include "debug/commands/commands.h"
#include "debug/commands/text_block.h"
#include "debug/debug_server.h"
#include "debug/protocol/request_args.h"
#include "game/native_render/native_stream_snapshot.h"
#include "game/native_render/vram/vram_journal.h"

#pragma weak od_render_vram_journal_copy_mutations
#pragma weak od_render_vram_journal_snapshot
#pragma weak guest_render_native_stream_snapshot

namespace {

using ull = unsigned long long;

constexpr uint32_t kJournalCopy = 8192;

// Whether two rectangles overlap, each side taken as 16 bits.
bool intersects(const VramMutationRecord& m, int32_t x, int32_t y, int32_t w, int32_t h) {
  const uint32_t ax = m.x, ay = m.y, aw = m.width, ah = m.height;
  const uint32_t bx = uint16_t(x), by = uint16_t(y), bw = uint16_t(w), bh = uint16_t(h);
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

void add_mutation(DebugTextBlock& t, const VramMutationRecord& m, bool first) {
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

}  // namespace

void debug_cmd_native_vram_journal(int32_t id, const char* line) {
  const int32_t operation = debug_arg_int(line, "operation", -1), x = debug_arg_int(line, "x", -1),
                y = debug_arg_int(line, "y", -1), w = debug_arg_int(line, "width", -1),
                h = debug_arg_int(line, "height", -1);
  int32_t count = debug_arg_int(line, "count", 128);
  if (count < 1) count = 1;
  if (count > int32_t(kJournalCopy)) count = int32_t(kJournalCopy);
  const bool rectangle = x >= 0 && y >= 0 && w > 0 && h > 0;
  VramMutationRecord* copy = static_cast<VramMutationRecord*>(calloc(kJournalCopy, sizeof(VramMutationRecord)));
  const size_t block = size_t(count) * 512 + 256;
  DebugTextBlock text(block);
  if (!copy || !text.text) {
    free(copy);
    return debug_reply_error(id, "alloc failed");
  }
  uint64_t total = 0;
  const uint32_t copied =
      od_render_vram_journal_copy_mutations ? od_render_vram_journal_copy_mutations(copy, kJournalCopy, &total) : 0;
  VramJournalSnapshot s{};
  if (od_render_vram_journal_snapshot) od_render_vram_journal_snapshot(&s);
  text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"state\":[%llu,%llu,%llu,%llu,%u],\"mutations\":[", id, ull(total),
           ull(s.mutation_serial), ull(s.content_generation), ull(s.records_appended), ull(s.generation_conflicts),
           s.open_transfers);
  size_t returned = 0;
  bool overflow = false;
  for (uint32_t i = copied < kJournalCopy ? copied : kJournalCopy; i-- > 0 && returned < size_t(count);) {
    const VramMutationRecord& m = copy[i];
    if (operation >= 0 && m.kind != uint32_t(operation)) continue;
    if (rectangle && !intersects(m, x, y, w, h)) continue;
    add_mutation(text, m, returned == 0);
    ++returned;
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
    if (c == 0) continue;
    int at = n;
    while (at > 0 && (out[at - 1] < 0 || c > count_of(out[at - 1]))) --at;
    if (at == n) continue;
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
  top_entries(kTop, 256, [s](int i) { return s->native_unbound_opcode_counts[i]; }, opcodes);
  top_entries(kTop, 64, [s](int i) { return s->hotspots[i].count; }, hotspots);
  DebugTextBlock text(kBlock);
  if (!text.text) {
    free(s);
    return debug_reply_error(id, "alloc failed");
  }
  text.add("{\"id\":%d,\"ok\":true,\"top_opcodes\":[", id);
  for (int k = 0; k < kTop; ++k) {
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
  if (text.length + 1 >= kBlock) return debug_reply_error(id, "native stream attribution response overflow");
  debug_server_send_line(text.text);
}
