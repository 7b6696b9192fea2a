// The native render stream while the game's native layer is not running: the
// stream is off, no transaction is ever open or deferred, no draw is ever
// staged, and diagnostic events are counted only for the kinds that count
// while the stream is off.
#include "game/native_render/guest_render.h"

PSX_DEFINE uint32_t g_guest_render_transaction_deferred_active = 0;
PSX_DEFINE int32_t g_guest_render_native_stream_on = 0;

namespace {
struct NativeStream {
  uint64_t diag_count[GUEST_RENDER_DIAG_KINDS];
  GuestRenderDiagnosticRecord diag_first[GUEST_RENDER_DIAG_KINDS];
};
NativeStream s_stream;

bool counted_while_off(uint32_t kind) {
  return kind == GUEST_RENDER_DIAG_ORIGINAL_DRAW || kind == GUEST_RENDER_DIAG_GP0_UNIMPLEMENTED ||
         kind == GUEST_RENDER_DIAG_GP1_UNKNOWN;
}
}  // namespace

int guest_render_native_stream_enabled(void) { return g_guest_render_native_stream_on; }
int guest_render_native_stream_shared_packet_bindings_enabled(void) { return 0; }
void guest_render_native_stream_clear(void) {}
void guest_render_native_stream_release_reservation(uint32_t) {}
void guest_render_native_stream_note_original_draw(uint32_t) {}
void guest_render_native_stream_note_native_list(void) {}

int guest_render_native_stream_note_diagnostic_event(uint32_t kind, const GuestRenderDiagnosticRecord* record) {
  if (kind >= GUEST_RENDER_DIAG_KINDS) return 2;
  if (!counted_while_off(kind)) return 1;
  uint64_t& n = s_stream.diag_count[kind];
  if (n == UINT64_MAX) return 8;
  if (n++ == 0 && record) s_stream.diag_first[kind] = *record;
  return 0;
}

uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind) {
  return kind < GUEST_RENDER_DIAG_KINDS ? s_stream.diag_count[kind] : 0;
}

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
  *out = GuestRenderTransactionPending{};
  return 0;
}

void guest_render_transaction_clear_pending(void) {}

// Nothing is ever staged: every reservation and match misses.
uint64_t guest_render_native_stream_source_writer(uint32_t, uint64_t out[2], uint64_t) {
  if (out) out[0] = out[1] = 0;
  return 0;
}
int guest_render_native_stream_reserve_exact(uint64_t, const GpuNativePacketIdentity*, const GpuSemanticDraw*,
                                             uint64_t*, GpuSemanticDraw*) {
  return 1;
}
int guest_render_native_stream_resolve_active_miss(const GpuNativePacketIdentity*, const GpuSemanticDraw*,
                                                   uint64_t*, GpuSemanticDraw*) {
  return 0;
}
int guest_render_native_stream_match_exact(const GpuNativePacketIdentity*, const GpuSemanticDraw*, uint64_t*) {
  return 0;
}
int guest_render_native_stream_consume_exact(const uint64_t*, uint32_t, GpuSemanticDraw*) { return 1; }
int guest_render_native_stream_consume_reserved(uint64_t, const uint64_t*, const uint64_t*, const GpuSemanticDraw*,
                                                GpuSemanticDraw*) {
  return 6;
}
int guest_render_native_stream_note_resolved_consumed(const uint64_t*, const uint64_t*, uint32_t,
                                                      const GpuSemanticDraw*) {
  return 1;
}
void guest_render_native_stream_reserve_diagnostic(GuestRenderReserveDiagnostic* out) {
  if (out) *out = GuestRenderReserveDiagnostic{};
}
void guest_render_native_stream_note_gte_binding(uint32_t, uint32_t, uint32_t, uint32_t, int) {}
void guest_render_native_stream_note_native_packet_attribution(uint32_t, int, int, int64_t, uint32_t, uint32_t,
                                                               uint32_t) {}
void guest_render_native_stream_note_native_draw_source(uint32_t, int) {}
void guest_render_native_stream_note_native_state(const GuestRenderNativeState*) {}
void guest_render_native_stream_note_rasterized(uint64_t, uint64_t, uint32_t, const GpuSemanticDraw*) {}
void guest_render_native_stream_note_native_line_segment(void) {}

uint32_t guest_render_transaction_word_capacity(void) { return 32768; }
uint32_t guest_render_transaction_command_capacity(void) { return 4096; }
// Nothing is ever pending, so an offer asks for its replay.
int guest_render_transaction_execute_pending(const GuestRenderTransactionOffer*) { return 9; }
int guest_render_transaction_replay_material_capture_active(void) { return 0; }
int guest_render_transaction_note_replay_material(const GuestRenderCommandRecord*, const uint8_t*) { return 0; }
