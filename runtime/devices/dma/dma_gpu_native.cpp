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
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/mod_memory.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/dma/dma_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_material.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/replay/render_baseline.h"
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

// The words of one command to GP0 with their sources: rising addresses from
// the packet's for a block command, resolved for a list command.
void command_to_gp0(const GuestRenderTransactionCommand& c, const uint32_t* words, uint64_t count) {
  const bool list = c.kind == GUEST_RENDER_RECORD_LIST;
  const uint32_t mask = memory_get_ram_word_mask();
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t raw = uint32_t(c.command_id) + 4 * uint32_t(i);
    const uint32_t a = list ? psx_mod_gpu_dma_resolve_address(raw) : raw & mask;
    const GpuGp0Source src = {list ? GPU_GP0_SOURCE_DMA_LIST : GPU_GP0_SOURCE_DMA_BLOCK, a, a / 4,
                              uint32_t(c.list_base) / 4};
    gpu_set_gp0_source(&src);
    gpu_write_gp0(words[i]);
  }
}

// A command without a staged draw: its words to GP0 with the draw material
// captured.
bool original_command(const GuestRenderTransactionCommand* c, const uint32_t* words, uint64_t count,
                      uint8_t* material, bool* produced, void*) {
  if (!c || !words || count != c->word_count || !material || !produced) return false;
  if (!gpu_render_material_capture_begin()) return false;
  command_to_gp0(*c, words, count);
  uint8_t seen = 0;
  const bool done = gpu_render_material_capture_end(material, &seen) != 0;
  *produced = seen != 0;
  return done;
}

// A command drawn natively: its words still reach GP0 for their side
// effects, with drawing suppressed.
bool native_command(const GuestRenderTransactionCommand* c, const uint32_t* words, uint64_t count, void*) {
  if (!c || !words || count != c->word_count || gr_draw_suppression_begin() != 0) return false;
  command_to_gp0(*c, words, count);
  return gr_draw_suppression_end() == 0;
}

void note_material(const GuestRenderTransactionCommand* c, const uint8_t* material, void*) {
  if (!c || !material) return;
  GpuMaterialRecord m{};
  memcpy(&m, material, GPU_MATERIAL_HEAD_BYTES);
  m.source_class = c->kind == GUEST_RENDER_RECORD_LIST ? 1 : c->kind == GUEST_RENDER_RECORD_BLOCK ? 2 : 3;
  m.source_address = uint32_t(c->command_id);
  m.source_word_index = uint32_t(c->command_id) / 4;
  m.source_node = c->list_base;
  m.source_word_index_again = uint32_t(c->command_id) / 4;
  m.word_count = c->word_count;
  native_render_baseline_note_material(&m);
}

// Every command to GP0 in order, its material noted while the transaction
// captures replay materials.
bool replay_commands(const GuestRenderTransactionCommand* commands, uint64_t count, const uint32_t* words,
                     uint64_t word_count) {
  for (uint64_t i = 0; i < count; ++i) {
    const GuestRenderTransactionCommand& c = commands[i];
    if (c.word_offset > word_count || c.word_count > word_count - c.word_offset) return false;
    const bool capture = guest_render_transaction_replay_material_capture_active();
    if (capture && !gpu_render_material_capture_begin()) return false;
    command_to_gp0(c, words + c.word_offset, c.word_count);
    if (!capture) continue;
    uint8_t material[GPU_MATERIAL_HEAD_BYTES], seen = 0;
    gpu_render_material_capture_end(material, &seen);
    if (seen && !guest_render_transaction_note_replay_material(&c, material)) return false;
  }
  return true;
}

bool original_replay(const GuestRenderTransactionReplay* r, void*) {
  return r && replay_commands(r->commands, r->command_count, r->words, r->word_count);
}

// The GPU's checkpoint of its guest-visible state, owned by this path.
const int kCheckpointOwner = 0;
bool checkpoint_begin(uint64_t scene, uint64_t state, uint64_t, void* owner, bool) {
  return gpu_render_transaction_checkpoint_begin(owner, scene, state) != 0;
}
bool checkpoint_rollback(uint64_t scene, uint64_t state, uint64_t, void* owner) {
  return gpu_render_transaction_checkpoint_rollback(owner, scene, state) != 0;
}
bool checkpoint_commit(uint64_t scene, uint64_t state, uint64_t, void* owner) {
  return gpu_render_transaction_checkpoint_commit(owner, scene, state) != 0;
}

// Results after which the forced original rendering is all that happens.
bool ends_without_replay(uint32_t result) {
  switch (result) {
    case 13: case 14: case 15: case 17: case 18: case 20: case 22: return true;
    default: return false;
  }
}

}  // namespace

int transaction_offer(uint32_t start, uint32_t count) {
  if (!count || count > guest_render_transaction_word_capacity()) return 0;
  const std::vector<uint32_t>& words = read_run(start, count, 4);
  static std::vector<GuestRenderTransactionCommand> commands;
  commands.clear();
  const uint32_t capacity = guest_render_transaction_command_capacity();
  for (uint32_t at = 0; at < count;) {
    const uint32_t length = dma_gpu_packet_length(words.data() + at, count - at);
    if (!length || commands.size() == capacity) {
      guest_render_transaction_clear_pending();
      return 0;
    }
    GuestRenderTransactionCommand c{};
    c.kind = GUEST_RENDER_RECORD_BLOCK;
    c.list_base = start;
    c.command_id = address_at(start, at, 4);
    c.block_base = start;
    c.previous_id = commands.empty() ? ~0ull : commands.back().command_id;
    c.next_id = ~0ull;
    c.index = commands.size();
    c.word_offset = at;
    c.word_count = length;
    if (!commands.empty()) commands.back().next_id = c.command_id;
    commands.push_back(c);
    at += length;
  }
  GuestRenderTransactionPending pending{};
  guest_render_transaction_pending_snapshot(&pending);
  const uint64_t serial = gpu_render_vram_mutation_serial();
  const GuestRenderTransactionCommandList list = {pending.scene_id, pending.state_id, serial, start,
                                                  commands.data(),  commands.size(),  words.data(), count, 1};
  GuestRenderTransactionPendingRequest request{};
  request.list = &list;
  request.scene_id = pending.scene_id;
  request.state_id = pending.state_id;
  request.vram_serial = serial;
  GuestRenderTransactionCallbacks& cb = request.callbacks;
  cb.original_command = original_command;
  cb.native_command = native_command;
  cb.material = note_material;
  cb.checkpoint_begin = checkpoint_begin;
  cb.checkpoint_rollback = checkpoint_rollback;
  cb.checkpoint_commit = checkpoint_commit;
  cb.checkpoint_user = const_cast<int*>(&kCheckpointOwner);
  cb.original_replay = original_replay;
  const uint32_t result = guest_render_transaction_execute_pending(&request);
  // The block's own fills, uploads, copies and original draws moved the
  // serial on; only a change after the block may stop its present.
  if (result == 0) guest_render_transaction_note_run_serial(gpu_render_vram_mutation_serial());
  if (result != 0 && result != 9) {
    guest_render_bridge_force_original(17);
    guest_render_transaction_clear_pending();
  }
  if (result != 0 && !ends_without_replay(result)) replay_commands(commands.data(), commands.size(), words.data(), count);
  g_dma.ch[2].madr = (start + 4 * count) & memory_get_ram_word_mask();
  return 1;
}

}  // namespace dma
