// The scripted native render stream (native_stream_double.h): it defines
// every function and flag of the game's native render stream, so the
// program links these instead of the stand-in.
#include "native_stream_double.h"

#include <stdio.h>
#include <string.h>

PSX_DEFINE uint32_t g_guest_render_transaction_deferred_active = 0;
PSX_DEFINE int32_t g_guest_render_native_stream_on = 0;

namespace stream_double {
namespace {
Script s_script;

bool same(const GpuNativePacketIdentity& a, const GpuNativePacketIdentity& b) {
  return a.address == b.address && a.node_address == b.node_address && a.kind == b.kind && a.command == b.command &&
         a.word_count == b.word_count;
}

// Keys are {position + 1, a constant}.
Entry* find_key(const uint64_t key[2]) {
  if (key[0] == 0 || key[0] > s_script.entries.size()) return nullptr;
  Entry& e = s_script.entries[key[0] - 1];
  return e.key[1] == key[1] ? &e : nullptr;
}
}  // namespace

Script& script() { return s_script; }

void reset() {
  s_script = Script{};
}

uint64_t stage(const GpuNativePacketIdentity& identity, const GpuSemanticDraw& draw) {
  Entry e{};
  e.identity = identity;
  e.draw = draw;
  e.key[0] = s_script.entries.size() + 1;
  e.key[1] = 0x5EED;
  s_script.entries.push_back(e);
  return e.key[0];
}

}  // namespace stream_double

using namespace stream_double;

int guest_render_native_stream_enabled(void) { return g_guest_render_native_stream_on; }
int guest_render_native_stream_shared_packet_bindings_enabled(void) { return 0; }
void guest_render_native_stream_clear(void) { script().entries.clear(); }
void guest_render_native_stream_release_reservation(uint32_t id) {
  if (!id) return;
  script().released.push_back(id);
  for (Entry& e : script().entries)
    if (e.reservation == id) e.reservation = 0;
}
int guest_render_native_stream_note_diagnostic_event(uint32_t kind, const GuestRenderDiagnosticRecord*) {
  if (kind >= GUEST_RENDER_DIAG_KINDS) return 2;
  script().events.push_back(kind);
  return script().event_answer;
}
uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind) {
  uint64_t n = 0;
  for (uint32_t k : script().events) n += k == kind;
  return n;
}
void guest_render_native_stream_note_original_draw(uint32_t) {}
void guest_render_native_stream_note_native_list(void) { ++script().lists; }

uint64_t guest_render_native_stream_source_writer(uint32_t, uint64_t out[2], uint64_t) {
  if (out) out[0] = out[1] = 0;
  return 0;
}

int guest_render_native_stream_reserve_exact(uint64_t reservation, const GpuNativePacketIdentity* identity,
                                             const GpuSemanticDraw*, uint64_t out_handle[2],
                                             GpuSemanticDraw* out_draw) {
  Script& s = script();
  if (s.reserve_answer >= 0) return s.reserve_answer;
  if (!identity || !out_handle || !out_draw) return 2;
  s.last_attempt = GuestRenderReserveDiagnostic{};
  for (Entry& e : s.entries) {
    if (e.consumed || e.reservation || !same(e.identity, *identity)) continue;
    e.reservation = reservation;
    out_handle[0] = e.key[0];
    out_handle[1] = reservation;
    *out_draw = e.draw;
    s.last_attempt = GuestRenderReserveDiagnostic{1, s.entries.size(), 1, {e.key[0], e.key[1]}};
    return 0;
  }
  return 6;
}

int guest_render_native_stream_resolve_active_miss(const GpuNativePacketIdentity*, const GpuSemanticDraw* decoded,
                                                   uint64_t out_handle[2], GpuSemanticDraw* out_draw) {
  if (!script().resolve_misses || !decoded) return 0;
  out_handle[0] = out_handle[1] = 0;
  *out_draw = *decoded;
  return 1;
}

int guest_render_native_stream_match_exact(const GpuNativePacketIdentity* identity, const GpuSemanticDraw*,
                                           uint64_t out_key[2]) {
  Entry* found = nullptr;
  for (Entry& e : script().entries) {
    if (e.consumed || e.reservation || !same(e.identity, *identity)) continue;
    if (found) return 0;
    found = &e;
  }
  if (!found) return 0;
  out_key[0] = found->key[0];
  out_key[1] = found->key[1];
  return 1;
}

int guest_render_native_stream_consume_exact(const uint64_t key[2], uint32_t, GpuSemanticDraw* out_draw) {
  if (script().consume_answer >= 0) return script().consume_answer;
  Entry* e = key ? find_key(key) : nullptr;
  if (!e || e->consumed) return 6;
  e->consumed = true;
  *out_draw = e->draw;
  return 0;
}

int guest_render_native_stream_consume_reserved(uint64_t reservation, const uint64_t handle[2], const uint64_t*,
                                                const GpuSemanticDraw* expected, GpuSemanticDraw* out_draw) {
  if (script().consume_answer >= 0) return script().consume_answer;
  const uint64_t key[2] = {handle[0], 0x5EED};
  Entry* e = find_key(key);
  if (!e || e->consumed || e->reservation != reservation || memcmp(&e->draw, expected, sizeof *expected)) return 6;
  e->consumed = true;
  *out_draw = e->draw;
  return 0;
}

int guest_render_native_stream_note_resolved_consumed(const uint64_t*, const uint64_t*, uint32_t,
                                                      const GpuSemanticDraw*) {
  return script().consume_answer >= 0 ? script().consume_answer : 0;
}

void guest_render_native_stream_reserve_diagnostic(GuestRenderReserveDiagnostic* out) {
  if (out) *out = script().last_attempt;
}

void guest_render_native_stream_note_gte_binding(uint32_t, uint32_t, uint32_t, uint32_t, int) {}

void guest_render_native_stream_note_native_packet_attribution(uint32_t command, int had_draw, int performed,
                                                               int64_t address, uint32_t, uint32_t, uint32_t) {
  char text[64];
  snprintf(text, sizeof text, "%02X/%d/%d/%llX", command, had_draw, performed, (unsigned long long)address);
  script().attributions.push_back(text);
}

void guest_render_native_stream_note_native_draw_source(uint32_t command, int staged) {
  script().draw_sources.push_back(command << 1 | (staged ? 1 : 0));
}

void guest_render_native_stream_note_native_state(const GuestRenderNativeState* state) {
  script().states.push_back(*state);
}

void guest_render_native_stream_note_rasterized(uint64_t, uint64_t, uint32_t, const GpuSemanticDraw*) {
  ++script().rasterized;
}

void guest_render_native_stream_note_native_line_segment(void) { ++script().line_segments; }

int guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out) {
  if (!out) return 3;
  *out = GuestRenderTransactionSnapshot{};
  return 0;
}
int guest_render_transaction_abort_before_observation(uint32_t reason) {
  return (reason < 1 || reason > 19) ? 3 : 4;
}
int guest_render_transaction_seal_deferred_retry(uint64_t) { return 4; }
void guest_render_transaction_invalidate_deferred(void) { g_guest_render_transaction_deferred_active = 0; }
int guest_render_transaction_pending_snapshot(GuestRenderTransactionPending* out) {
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

int guest_render_transaction_execute_pending(const GuestRenderTransactionOffer* offer) {
  Script& s = script();
  ++s.offers;
  s.offered_records.assign(offer->records, offer->records + offer->record_count);
  s.offered_words.assign(offer->words, offer->words + offer->word_count);
  static const int kOwner = 0;
  const GuestRenderCommandRecord& first = offer->records[0];
  const uint32_t* words = offer->words + first.first_word;
  uint8_t material[48] = {}, seen = 0;
  for (TxOp op : s.tx_ops) {
    int r = 1;
    switch (op) {
      case kTxBegin: r = offer->checkpoint_begin(&kOwner, offer->id0, offer->id1); break;
      case kTxRollback: r = offer->checkpoint_rollback(&kOwner, offer->id0, offer->id1); break;
      case kTxCommit: r = offer->checkpoint_commit(&kOwner, offer->id0, offer->id1); break;
      case kTxCapturedReplay: r = offer->captured_replay(&first, words, first.word_count, material, &seen); break;
      case kTxSuppressedReplay: r = offer->suppressed_replay(&first, words, first.word_count); break;
      case kTxNoteMaterial: offer->note_material(&first, material); break;
      case kTxFallback: r = offer->fallback_replay(offer); break;
    }
    s.tx_op_results.push_back(r);
  }
  return s.tx_result;
}
int guest_render_transaction_replay_material_capture_active(void) { return 0; }
int guest_render_transaction_note_replay_material(const GuestRenderCommandRecord*, const uint8_t*) { return 1; }
