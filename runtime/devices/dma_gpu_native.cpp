// The roads GPU DMA takes while the game's native render stream is on, and
// the render-transaction offer of a block while staged draws are pending.
//
// With the stream on, every GP0 word of a list, block or burst goes to the
// native packet stream instead of the parser, and a word it refuses ends
// the run with the native packet message. A block or burst must first be
// authenticated: by active native work, or by a preflight reservation of
// every packet of the run against the native packet stream, which the
// stream then consumes packet by packet as the words arrive.
//
// With the stream off and staged draws pending, an upward block is offered
// to the transaction builder as one guest command list, a record per
// packet; the builder consumes it, asks for it to be replayed, or gives the
// scene back to the guest's own rendering.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "game/native_render/guest_render.h"
#include "runtime/core/crash_trace.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_memory.h"
#include "runtime/core/ram_provenance.h"
#include "runtime/devices/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/render_baseline.h"
#include "runtime/gpu/native/gpu_native_submit.h"

// The origin of the last native-render failure, when the host provides it.
extern "C" const char* psx_native_render_fail_origin(void) __attribute__((weak));

namespace dma {
namespace {

char s_message[1024];

// Formats the native packet message: the label, the word's address and
// opcode, then the packet stream's pending packet, reservation and the
// identities of the last packet compared with a reserved item.
void format_packet_message(const char* label, uint32_t address, uint32_t opcode) {
  GpuNativePacketStreamSnapshot p;
  gpu_native_packet_stream_snapshot(&p);
  typedef unsigned long long ull;
  int n = snprintf(s_message, sizeof s_message,
                   "Native packet %s at 0x%08X opcode 0x%02X pending=0x%02X/%zu/%zu source=0x%08X "
                   "reservation=%u/%u/%zu/%zu reserved=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX "
                   "actual=0x%08llX/0x%08llX/%u/0x%02X/%zu/0x%016llX",
                   label, address, opcode & 0xFF, unsigned(p.command), size_t(p.collected), size_t(p.expected),
                   p.packet_source.guest_address, unsigned(p.reservation_state), unsigned(p.last_status),
                   size_t(p.item_count), size_t(p.items_consumed), ull(p.reserved_address), ull(p.reserved_node),
                   unsigned(p.reserved_kind), unsigned(p.reserved_command), size_t(p.reserved_words),
                   ull(p.reserved_digest), ull(p.actual_address), ull(p.actual_node), unsigned(p.actual_kind),
                   unsigned(p.actual_command), size_t(p.actual_words), ull(p.actual_digest));
  const char* origin = psx_native_render_fail_origin ? psx_native_render_fail_origin() : nullptr;
  if (origin && *origin && n > 0 && size_t(n) < sizeof s_message)
    snprintf(s_message + n, sizeof s_message - size_t(n), " [%s]", origin);
}

uint32_t address_at(uint32_t start, uint32_t index, uint32_t step) {
  return (start + step * index) & memory_get_ram_word_mask();
}

// The run's words, read once (masked addresses, step).
const std::vector<uint32_t>& read_run(uint32_t start, uint32_t count, uint32_t step) {
  static std::vector<uint32_t> words;
  words.resize(count);
  for (uint32_t i = 0; i < count; ++i) words[i] = psx_read_word(address_at(start, i, step));
  return words;
}

// Reserves every packet of the run against the native packet stream: a
// packet the stream is collecting is completed by the first words, every
// further packet is preflighted whole, and the reservation is sealed.
bool preflight_run(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  const uint64_t event = ram_provenance_publish_event();
  if (!count || !gpu_native_preflight_reservation_begin()) return false;
  const std::vector<uint32_t>& words = read_run(start, count, step);
  gpu_native_preflight_set_dma_publication(0, 0, event);
  GpuNativePacketStreamSnapshot p;
  if (!gpu_native_packet_stream_snapshot(&p)) return false;
  uint32_t at = 0;
  if (p.collecting) {
    if (!p.expected || p.collected >= p.expected) return false;
    const uint64_t need = p.expected - p.collected;
    at = uint32_t(need < count ? need : count);
    if (!gpu_native_preflight_pending_gp0_words(words.data(), at)) return false;
  }
  while (at < count) {
    const uint32_t length = dma_gpu_packet_length(words.data() + at, count - at);
    const uint32_t a = address_at(start, at, step);
    if (!length) {
      format_packet_message("preflight decode", a, words[at] >> 24);
      return false;
    }
    const GpuGp0Source src = {kind, a, a / 4, start / 4};
    if (!gpu_native_preflight_gp0_packet(words.data() + at, length, &src)) {
      format_packet_message("preflight binding", a, words[at] >> 24);
      return false;
    }
    at += length;
  }
  return gpu_native_preflight_reservation_seal() != 0;
}

bool preflight(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  if (preflight_run(kind, start, count, step)) return true;
  gpu_native_preflight_reservation_abort();
  return false;
}

bool produce(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  if (!count) return false;
  const std::vector<uint32_t>& words = read_run(start, count, step);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = address_at(start, i, step);
    const GpuGp0Source src = {kind, a, a / 4, start / 4};
    if (!gpu_native_submit_gp0_word(words[i], &src)) {
      format_packet_message("render", a, words[i] >> 24);
      gpu_native_preflight_reservation_abort();
      return false;
    }
  }
  return true;
}

const char* or_text(const char* fallback) { return s_message[0] ? s_message : fallback; }

}  // namespace

void native_list_begin() {
  if (!gpu_gp0_parser_is_idle()) psx_fatal_halt("Native OT started with a pending canonical GP0 command");
  guest_render_native_stream_note_native_list();
}

void native_list_word(uint32_t address, uint32_t word, uint32_t node) {
  const GpuGp0Source src = {GPU_GP0_SOURCE_DMA_LIST, address, address / 4, node / 4};
  // The node header that linked this node publishes it (from the second
  // node on); RAM-proven items are checked against that word.
  if (!gpu_native_work_active())
    gpu_native_preflight_set_dma_publication(g_dma.walk.previous, g_dma.walk.visited > 1,
                                             ram_provenance_publish_event());
  if (gpu_native_submit_gp0_word(word, &src)) return;
  format_packet_message("DMA render", address, word >> 24);
  gpu_native_preflight_reservation_abort();
  psx_fatal_halt(s_message);
}

uint32_t native_run(uint32_t kind, uint32_t start, uint32_t count, uint32_t step) {
  const bool block = kind == GPU_GP0_SOURCE_DMA_BLOCK;
  s_message[0] = 0;
  if (!gpu_gp0_parser_is_idle() || !(gpu_native_work_active() || preflight(kind, start, count, step))) {
    if (block) psx_fatal_halt(or_text("Native DMA block preflight rejected an unauthenticated command"));
    psx_fatal_halt("Native DMA burst preflight rejected an unauthenticated command");
  }
  s_message[0] = 0;
  if (!produce(kind, start, count, step))
    psx_fatal_halt(or_text(block ? "Native packet producer rejected a DMA block"
                                 : "Native packet producer rejected a DMA burst"));
  g_dma.ch[2].madr = (start + step * count) & memory_get_ram_word_mask();
  return count;
}

namespace {

// The words of one record to GP0 with their sources: rising addresses from
// the packet's for a block record, resolved for a list record.
void record_to_gp0(const GuestRenderCommandRecord& r, const uint32_t* words, uint64_t count) {
  const bool list = r.kind == GUEST_RENDER_RECORD_LIST;
  const uint32_t mask = memory_get_ram_word_mask();
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t raw = r.guest_address + 4 * uint32_t(i);
    const uint32_t a = list ? psx_mod_gpu_dma_resolve_address(raw) : raw & mask;
    const GpuGp0Source src = {list ? GPU_GP0_SOURCE_DMA_LIST : GPU_GP0_SOURCE_DMA_BLOCK, a, a / 4,
                              r.list_head / 4};
    gpu_set_gp0_source(&src);
    gpu_write_gp0(words[i]);
  }
}

int captured_replay(const GuestRenderCommandRecord* r, const uint32_t* words, uint64_t count, uint8_t* material,
                    uint8_t* seen) {
  if (!r || !words || count != r->word_count || !material || !seen) return 0;
  if (!gpu_render_material_capture_begin()) return 0;
  record_to_gp0(*r, words, count);
  return gpu_render_material_capture_end(material, seen);
}

int suppressed_replay(const GuestRenderCommandRecord* r, const uint32_t* words, uint64_t count) {
  if (!r || !words || count != r->word_count || gr_draw_suppression_begin() != 0) return 0;
  record_to_gp0(*r, words, count);
  return gr_draw_suppression_end() == 0;
}

void note_material(const GuestRenderCommandRecord* r, const uint8_t* material) {
  if (!r || !material) return;
  GpuMaterialRecord m{};
  memcpy(&m, material, GPU_MATERIAL_HEAD_BYTES);
  m.source_class = r->kind == GUEST_RENDER_RECORD_LIST ? 1 : r->kind == GUEST_RENDER_RECORD_BLOCK ? 2 : 3;
  m.source_address = r->guest_address;
  m.source_word_index = r->guest_address / 4;
  m.source_node = r->list_head;
  m.source_word_index_again = r->guest_address / 4;
  m.word_count = r->word_count;
  native_render_baseline_note_material(&m);
}

int fallback_replay(const GuestRenderTransactionOffer* offer) {
  for (uint64_t i = 0; i < offer->record_count; ++i) {
    const GuestRenderCommandRecord& r = offer->records[i];
    if (r.first_word > offer->word_count || r.word_count > offer->word_count - r.first_word) return 0;
    const bool capture = guest_render_transaction_replay_material_capture_active() != 0;
    if (capture && !gpu_render_material_capture_begin()) return 0;
    record_to_gp0(r, offer->words + r.first_word, r.word_count);
    if (!capture) continue;
    uint8_t material[GPU_MATERIAL_HEAD_BYTES], seen = 0;
    gpu_render_material_capture_end(material, &seen);
    if (seen && !guest_render_transaction_note_replay_material(&r, material)) return 0;
  }
  return 1;
}

// Results after which the forced original rendering is all that happens.
bool ends_without_replay(int result) {
  switch (result) {
    case 13: case 14: case 15: case 17: case 18: case 20: case 22: return true;
    default: return false;
  }
}

}  // namespace

int transaction_offer(uint32_t start, uint32_t count) {
  if (!count || count > guest_render_transaction_word_capacity()) return 0;
  const std::vector<uint32_t>& words = read_run(start, count, 4);
  static std::vector<GuestRenderCommandRecord> records;
  records.clear();
  const uint32_t capacity = guest_render_transaction_command_capacity();
  for (uint32_t at = 0; at < count;) {
    const uint32_t length = dma_gpu_packet_length(words.data() + at, count - at);
    if (!length || records.size() == capacity) {
      guest_render_transaction_clear_pending();
      return 0;
    }
    GuestRenderCommandRecord r{};
    r.kind = GUEST_RENDER_RECORD_BLOCK;
    r.block_start = start;
    r.guest_address = address_at(start, at, 4);
    r.list_head = start;
    r.previous = records.empty() ? ~0ull : records.back().guest_address;
    r.next = ~0ull;
    r.index = records.size();
    r.first_word = at;
    r.word_count = length;
    if (!records.empty()) records.back().next = r.guest_address;
    records.push_back(r);
    at += length;
  }
  GuestRenderTransactionPending pending{};
  guest_render_transaction_pending_snapshot(&pending);
  GuestRenderTransactionOffer offer{};
  offer.id0 = pending.id0;
  offer.id1 = pending.id1;
  offer.vram_serial = gpu_render_vram_mutation_serial();
  offer.start_address = start;
  offer.records = records.data();
  offer.record_count = records.size();
  offer.words = words.data();
  offer.word_count = count;
  offer.checkpoint_begin = gpu_render_transaction_checkpoint_begin;
  offer.checkpoint_rollback = gpu_render_transaction_checkpoint_rollback;
  offer.checkpoint_commit = gpu_render_transaction_checkpoint_commit;
  offer.captured_replay = captured_replay;
  offer.suppressed_replay = suppressed_replay;
  offer.note_material = note_material;
  offer.fallback_replay = fallback_replay;
  const int result = guest_render_transaction_execute_pending(&offer);
  if (result != 0 && result != 9) {
    guest_render_bridge_force_original(17);
    guest_render_transaction_clear_pending();
  }
  if (result != 0 && !ends_without_replay(result)) fallback_replay(&offer);
  g_dma.ch[2].madr = (start + 4 * count) & memory_get_ram_word_mask();
  return 1;
}

}  // namespace dma
