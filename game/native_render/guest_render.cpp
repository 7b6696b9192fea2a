// Render transactions while the game's native layer does not build them: no
// transaction is ever open or deferred and nothing is ever pending.
#include "game/native_render/guest_render.h"

PSX_DEFINE uint32_t g_guest_render_transaction_deferred_active = 0;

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

uint32_t guest_render_transaction_word_capacity(void) { return 32768; }
uint32_t guest_render_transaction_command_capacity(void) { return 4096; }
// Nothing is ever pending, so an offer asks for its replay.
int guest_render_transaction_execute_pending(const GuestRenderTransactionOffer*) { return 9; }
int guest_render_transaction_replay_material_capture_active(void) { return 0; }
int guest_render_transaction_note_replay_material(const GuestRenderCommandRecord*, const uint8_t*) { return 0; }
