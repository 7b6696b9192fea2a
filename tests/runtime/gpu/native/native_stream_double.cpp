// The scripted native render stream (native_stream_double.h): it defines
// every function and flag of the game's native render stream, so the
// program links these instead of the stand-in.
#include "native_stream_double.h"

#include <stdio.h>
#include <string.h>

#include "runtime/gpu/native/gpu_native_stream_state.h"

// Keeps staged draws as entries in one script object and answers the GPU's stream calls from them.
// stage() adds an entry; from there a draw leaves either by reserve_exact and then
// consume_reserved, or by match_exact and then consume_exact. A scripted answer of 0 or more
// short-circuits the reserve and consume calls before they look at the entries. Notes from the GPU
// are logged or counted in the same object, and offered transactions run the scripted steps
// through the caller's callbacks. These two flags live outside that object, so reset() leaves them
// as they are.
PSX_DEFINE uint32_t g_guest_render_transaction_deferred_active = 0;
PSX_DEFINE int32_t g_guest_render_native_stream_on = 0;

namespace stream_double {
namespace {
Script s_script;

// The second half of a staged entry's visual id. find_visual refuses an id with another value
// here, even when its scene_id is in range.
constexpr uint64_t kVisualState = 0x5EED;

// Packets that agree in these five fields count as duplicates: reserve_exact takes the first free
// one, while match_exact refuses to choose.
bool same(const GuestRenderNativeStreamCommand& a, const GuestRenderNativeStreamCommand& b) {
  return a.command_id == b.command_id && a.source_base == b.source_base && a.gp0_source_kind == b.gp0_source_kind &&
         a.opcode == b.opcode && a.word_count == b.word_count;
}

// scene_id is the position plus one, so 0 can mean "no entry". With three entries, 3 gives index 2
// and 4 gives null. The pointer goes into the vector, so a later stage() or clear can invalidate
// it.
Entry* find_visual(const GuestRenderNativeStreamVisualId* v) {
  if (!v || v->scene_id == 0 || v->scene_id > s_script.entries.size() || v->state_id != kVisualState) return nullptr;
  return &s_script.entries[v->scene_id - 1];
}
}  // namespace

Script& script() { return s_script; }

// Assigning a fresh Script empties the logs as well as the entries and puts both scripted answers
// back to -1, which means "use the store".
void reset() {
  s_script = Script{};
}

uint64_t stage(const GpuNativePacketIdentity& identity, const GpuSemanticDraw& draw) {
  // Zero-initialising leaves the entry unreserved and unconsumed, so it can be reserved or matched
  // at once.
  Entry e{};
  e.command = psx_gpu_native::stream_command(identity);
  e.draw = draw;
  // The size is read before the push, so the first entry gets scene_id 1.
  e.visual = GuestRenderNativeStreamVisualId{s_script.entries.size() + 1, kVisualState};
  s_script.entries.push_back(e);
  return e.visual.scene_id;
}

}  // namespace stream_double

using namespace stream_double;

bool guest_render_native_stream_enabled(void) { return g_guest_render_native_stream_on != 0; }
bool guest_render_native_stream_shared_packet_bindings_enabled(void) { return false; }
// Drops the entries but keeps logs and scripted answers. Numbering starts again at 1, so an id
// kept from before the clear may name a newer entry.
bool guest_render_native_stream_clear(void) {
  script().entries.clear();
  return !g_guest_render_native_stream_on;
}
// Zero marks a free entry, so it is ignored as an id. Other ids are logged even if no entry holds
// them. A consumed entry stays consumed after its reservation is released.
void guest_render_native_stream_release_reservation(uint64_t id) {
  if (!id) return;
  script().released.push_back(id);
  for (Entry& e : script().entries)
    if (e.reservation == id) e.reservation = 0;
}
uint32_t guest_render_native_stream_note_diagnostic_event(uint32_t kind, const GuestRenderDiagnosticRecord*) {
  if (kind >= GUEST_RENDER_DIAG_KINDS) return 2;
  // Logged before the scripted answer is returned, so an event answered with a failure code still
  // shows in the diagnostic count.
  script().events.push_back(kind);
  return uint32_t(script().event_answer);
}
uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind) {
  uint64_t n = 0;
  for (uint32_t k : script().events) n += k == kind;
  return n;
}
void guest_render_native_stream_note_original_draw(uint32_t) {}
void guest_render_native_stream_note_native_list(void) { ++script().lists; }

bool guest_render_native_stream_source_writer(uint32_t, GuestRenderNativeStreamSourceKey* out, uint64_t) {
  if (out) *out = GuestRenderNativeStreamSourceKey{};
  return false;
}

uint32_t guest_render_native_stream_reserve_exact(uint64_t reservation, const GuestRenderNativeStreamCommand* command,
                                                  const GpuSemanticDraw*, GuestRenderNativeStreamVisualId* out_visual,
                                                  GpuSemanticDraw* out_draw) {
  Script& s = script();
  // Returns before any output is written: even a scripted 0 leaves the visual, the draw and
  // last_attempt untouched.
  if (s.reserve_answer >= 0) return uint32_t(s.reserve_answer);
  if (!command || !out_visual || !out_draw) return 2;
  // Cleared before the search, so a miss does not leave the previous hit's record behind.
  s.last_attempt = GuestRenderNativeStreamReserveDiagnostic{};
  for (Entry& e : s.entries) {
    // Skipping held entries lets identical packets pair up in staging order: two equal draws
    // reserved in turn give scene_id 1, then 2.
    if (e.consumed || e.reservation || !same(e.command, *command)) continue;
    e.reservation = reservation;
    *out_visual = e.visual;
    *out_draw = e.draw;
    s.last_attempt = GuestRenderNativeStreamReserveDiagnostic{command->command_id, e.visual, 1, s.entries.size(), 1, 0};
    return 0;
  }
  return 6;
}

// Echoes the decoded draw under the id {0, 0}, which find_visual refuses; such a draw is reported
// through note_resolved_consumed instead of being consumed from the store.
bool guest_render_native_stream_resolve_active_miss(const GuestRenderNativeStreamCommand*,
                                                    const GpuSemanticDraw* decoded,
                                                    GuestRenderNativeStreamVisualId* out_visual,
                                                    GpuSemanticDraw* out_draw) {
  if (!script().resolve_misses || !decoded) return false;
  *out_visual = GuestRenderNativeStreamVisualId{0, 0};
  *out_draw = *decoded;
  return true;
}

bool guest_render_native_stream_match_exact(const GuestRenderNativeStreamCommand* command, const GpuSemanticDraw*,
                                            GuestRenderNativeStreamVisualId* out_visual) {
  Entry* found = nullptr;
  for (Entry& e : script().entries) {
    if (e.consumed || e.reservation || !same(e.command, *command)) continue;
    // A second free duplicate makes the match ambiguous. The output is written after the whole
    // scan, so it is unchanged on failure. A match reserves nothing.
    if (found) return false;
    found = &e;
  }
  if (!found) return false;
  *out_visual = found->visual;
  return true;
}

uint32_t guest_render_native_stream_consume_exact(const GuestRenderNativeStreamVisualId* visual, uint64_t,
                                                  GpuSemanticDraw* out_draw) {
  if (script().consume_answer >= 0) return uint32_t(script().consume_answer);
  Entry* e = find_visual(visual);
  // The entry's reservation is not checked here, so a reserved entry can also be consumed this
  // way; a second consume answers 6.
  if (!e || e->consumed) return 6;
  e->consumed = true;
  *out_draw = e->draw;
  return 0;
}

uint32_t guest_render_native_stream_consume_reserved(uint64_t reservation, const uint64_t*,
                                                     const GuestRenderNativeStreamVisualId* visual,
                                                     const GpuSemanticDraw* expected, GpuSemanticDraw* out_draw) {
  if (script().consume_answer >= 0) return uint32_t(script().consume_answer);
  Entry* e = find_visual(visual);
  // The draw is compared byte by byte, padding included, so the caller should pass back the copy
  // it got from the reserve, not one rebuilt field by field.
  if (!e || e->consumed || e->reservation != reservation || memcmp(&e->draw, expected, sizeof *expected)) return 6;
  e->consumed = true;
  *out_draw = e->draw;
  return 0;
}

uint32_t guest_render_native_stream_note_resolved_consumed(const GuestRenderNativeStreamVisualId*, uint64_t,
                                                           const GpuSemanticDraw*) {
  return script().consume_answer >= 0 ? uint32_t(script().consume_answer) : 0;
}

void guest_render_native_stream_reserve_diagnostic(GuestRenderNativeStreamReserveDiagnostic* out) {
  if (out) *out = script().last_attempt;
}

void guest_render_native_stream_note_gte_binding(uint32_t, uint8_t, uint8_t, uint8_t, bool) {}

namespace {
void log_attribution(uint32_t command, bool resolved, bool count_only, uint64_t address) {
  if (script().count_attributions) {
    ++script().attributions_counted;
    return;
  }
  // The longest text is 8 + 5 + 16 = 29 characters, so it fits. Command 0x24, resolved, not
  // count-only, at 0x1000 reads "24/1/0/1000".
  char text[64];
  snprintf(text, sizeof text, "%02X/%d/%d/%llX", command, resolved ? 1 : 0, count_only ? 1 : 0,
           (unsigned long long)address);
  script().attributions.push_back(text);
}
}  // namespace

void guest_render_native_stream_note_native_packet_attribution(uint32_t command, bool resolved, bool count_only,
                                                               uint32_t address, uint32_t, uint32_t, uint32_t) {
  log_attribution(command, resolved, count_only, address);
}

void guest_render_native_stream_note_native_packet(uint32_t command, bool resolved, bool count_only) {
  // A guest address has 32 bits, so this 64-bit value cannot be mistaken for one in the log.
  log_attribution(command, resolved, count_only, UINT64_MAX);
}

void guest_render_native_stream_note_native_draw_source(uint32_t command, bool staged) {
  // Command 0x24 is logged as 0x49 when staged and 0x48 when not.
  script().draw_sources.push_back(command << 1 | (staged ? 1 : 0));
}

void guest_render_native_stream_note_native_state(const GuestRenderNativeDrawState* state) {
  script().states.push_back(*state);
}

void guest_render_native_stream_note_rasterized(const GuestRenderNativeStreamVisualId*, uint64_t,
                                                const GpuSemanticDraw*) {
  ++script().rasterized;
}

void guest_render_native_stream_note_native_line_segment(void) { ++script().line_segments; }
// The render baseline installs its observer; the scripted stream consumes
// nothing it would need to see.
void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver) {}

uint32_t guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out) {
  if (!out) return 3;
  *out = GuestRenderTransactionSnapshot{};
  return 0;
}
uint32_t guest_render_transaction_abort_before_observation(uint32_t reason) {
  return (reason < 1 || reason > 19) ? 3 : 4;
}
uint32_t guest_render_transaction_seal_deferred_retry(uint64_t) { return 4; }
uint32_t guest_render_transaction_note_run_serial(uint64_t) { return 4; }
void guest_render_transaction_invalidate_deferred(void) { g_guest_render_transaction_deferred_active = 0; }
uint32_t guest_render_transaction_pending_snapshot(GuestRenderTransactionPending* out) {
  if (!out) return 3;
  *out = GuestRenderTransactionPending{0xA1, 0xB2, script().pending};
  return 0;
}
void guest_render_transaction_clear_pending(void) {
  script().pending = 0;
  ++script().pending_cleared;
}
uint32_t guest_render_transaction_word_capacity(void) { return 32768; }
uint32_t guest_render_transaction_command_capacity(void) { return 4096; }

uint32_t guest_render_transaction_execute_pending(const GuestRenderTransactionPendingRequest* request) {
  Script& s = script();
  ++s.offers;
  const GuestRenderTransactionCommandList& list = *request->list;
  // Copied, so the test can inspect the offer after the request's own arrays are gone.
  s.offered_records.assign(list.commands, list.commands + list.command_count);
  s.offered_words.assign(list.words, list.words + list.word_count);
  // The list must hold at least one command, as the replay steps work on the first.
  const GuestRenderTransactionCommand& first = list.commands[0];
  const uint32_t* words = list.words + first.word_offset;
  const GuestRenderTransactionReplay replay = {list.scene_id, list.state_id, list.vram_serial, list.list_base,
                                               list.commands, list.command_count, list.words, list.word_count};
  const GuestRenderTransactionCallbacks& cb = request->callbacks;
  void* const owner = cb.checkpoint_user;
  // Shared by the steps of one offer: a captured replay receives this buffer, and a later
  // note-material step passes on whatever it then holds, or zeros if no replay came first.
  uint8_t material[GUEST_RENDER_TRANSACTION_MATERIAL_BYTES] = {};
  bool produced = false;
  for (TxOp op : s.tx_ops) {
    bool r = true;
    switch (op) {
      case kTxBegin: r = cb.checkpoint_begin(list.scene_id, list.state_id, list.vram_serial, owner, false); break;
      case kTxRollback: r = cb.checkpoint_rollback(list.scene_id, list.state_id, list.vram_serial, owner); break;
      case kTxCommit: r = cb.checkpoint_commit(list.scene_id, list.state_id, list.vram_serial, owner); break;
      case kTxCapturedReplay:
        r = cb.original_command(&first, words, first.word_count, material, &produced, nullptr);
        break;
      case kTxSuppressedReplay: r = cb.native_command(&first, words, first.word_count, nullptr); break;
      // This callback's result is not looked at, so the step is logged as 1.
      case kTxNoteMaterial: cb.material(&first, material, nullptr); break;
      case kTxFallback: r = cb.original_replay(&replay, nullptr); break;
    }
    // A failed step does not stop the later ones. Results accumulate over offers: with three
    // steps, the second offer's begin at index 3.
    s.tx_op_results.push_back(r ? 1 : 0);
  }
  // The scripted result is independent of how the steps went.
  return uint32_t(s.tx_result);
}
bool guest_render_transaction_replay_material_capture_active(void) { return false; }
bool guest_render_transaction_note_replay_material(const GuestRenderTransactionCommand*, const uint8_t*) {
  return true;
}
