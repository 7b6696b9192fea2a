// Submission of a finalized render IR into one backend render transaction
// through the gr_ front layer (see backend_submit.h).
//
// Order of work: argument and IR checks; a dry pass that reads, places and
// translates every item before anything reaches the backend; the
// transaction (begin, then per item a barrier and a replay or a draw, then
// a final barrier and the commit validation). After begin, the first failure
// is rolled back and the rollback's own failure has the last word.
#include "game/native_render/geometry/backend_submit.h"

namespace {

// Carries one IR through a single backend transaction and gathers the outcome in one result
// record. A Submission serves one call: the same item check fills item_ and draw_ in the dry pass
// and again just before each item is sent, so a draw that reaches the backend was translated in
// that same step. Every exit goes through finish, and once the transaction has begun, every exit
// but the commit goes through roll_back first.
constexpr uint32_t kDetailDefault = 2;
constexpr uint32_t kDetailMaterial = 6;
constexpr uint32_t kDetailReplay = 5;
constexpr uint32_t kDetailBackend = 8;

bool bound_to(const RenderIrHeader& h, const RenderIrSnapshot& s) {
  return h.bound && h.bound_scene[0] == s.scene_id[0] && h.bound_scene[1] == s.scene_id[1];
}

// Stricter than not being bound: a header with a leftover scene, word or slot is neither bound nor
// unbound, and its item is refused.
bool unbound(const RenderIrHeader& h) {
  return !h.bound && h.bound_scene[0] == 0 && h.bound_scene[1] == 0 && h.bind_word == 0 && h.bind_slot == 0;
}

class Submission {
 public:
  Submission(BackendSubmitResult* out, const RenderIr* ir, const BackendSubmitTarget* target)
      : out_(out), ir_(ir), target_(target) {
    r_.detail = kDetailDefault;
    r_.failed_item = OD_RENDER_SUBMIT_NO_ITEM;
  }

  BackendSubmitResult run() {
    if (!ir_ || !target_ || !target_->commit_expectation) return finish(OD_RENDER_SUBMIT_NULL);
    if (od_render_ir_snapshot(ir_, &ir_state_)) return finish(OD_RENDER_SUBMIT_UNREADABLE);
    if (!ir_state_.finalized) return finish(OD_RENDER_SUBMIT_NOT_FINALIZED);
    if (target_->vram_serial != ir_state_.vram_serial) return finish(OD_RENDER_SUBMIT_STALE_VRAM_SERIAL);
    if (ir_state_.native_count == 0) return finish(OD_RENDER_SUBMIT_NO_NATIVE_ITEM);
    if (ir_state_.compatibility_count && !target_->replay) return finish(OD_RENDER_SUBMIT_NO_REPLAY);
    // Keeps the 32-bit loops exact: 0x100000000 items would narrow to 0. The highest index is then
    // 0xFFFFFFFE, which cannot be mistaken for OD_RENDER_SUBMIT_NO_ITEM.
    if (ir_state_.item_count > 0xFFFFFFFFu) return finish(OD_RENDER_SUBMIT_BAD_POSITION);
    if (uint32_t status = dry_pass()) return finish(status);

    const uint64_t id0 = ir_state_.scene_id[0], id1 = ir_state_.scene_id[1];
    // A refused begin leaves nothing to roll back, so this exit goes straight to finish.
    if (int b = gr_transaction_begin(id0, id1, ir_state_.vram_serial)) {
      r_.backend_code = b;
      return finish(OD_RENDER_SUBMIT_BEGIN_FAILED);
    }
    r_.transaction_begun = 1;
    const uint32_t n = uint32_t(ir_state_.item_count);
    for (uint32_t i = 0; i < n; ++i) {
      if (uint32_t status = submit_item(i)) {
        r_.failed_item = i;
        return roll_back(status);
      }
    }
    if (int b = gr_ordering_barrier(id0, id1)) return fail_backend(OD_RENDER_SUBMIT_BARRIER_FAILED, b);
    // Success here is GR_TX_COMMITTED, not 0 as with the other gr_ calls.
    const int v = gr_commit_validate(id0, id1, target_->vram_serial, target_->commit_expectation);
    if (v != GR_TX_COMMITTED) return fail_backend(OD_RENDER_SUBMIT_VALIDATE_FAILED, v);
    r_.backend_code = v;
    return finish(OD_RENDER_SUBMIT_COMMITTED);
  }

 private:
  // 0 when item i may be submitted, else the status (detail set).
  uint32_t check_item(uint32_t i) {
    if (od_render_ir_item_get(ir_, i, &item_)) return OD_RENDER_SUBMIT_UNREADABLE;
    if (item_.header.position != i) return OD_RENDER_SUBMIT_BAD_POSITION;
    if (item_.kind == OD_RENDER_IR_COMPATIBILITY) {
      return bound_to(item_.header, ir_state_) || unbound(item_.header) ? 0 : OD_RENDER_SUBMIT_BAD_ITEM;
    }
    if (item_.kind != OD_RENDER_IR_NATIVE || !bound_to(item_.header, ir_state_)) return OD_RENDER_SUBMIT_BAD_ITEM;
    // Runs for native items only, so draw_ is meaningful only after a native item returned 0.
    if (int t = od_render_backend_translate_primitive(&item_.primitive, &draw_)) {
      r_.detail = t == OD_RENDER_TRANSLATE_MALFORMED ? kDetailDefault : kDetailMaterial;
      return OD_RENDER_SUBMIT_BAD_ITEM;
    }
    return 0;
  }

  uint32_t dry_pass() {
    uint64_t compatibility = 0, native = 0;
    const uint32_t n = uint32_t(ir_state_.item_count);
    for (uint32_t i = 0; i < n; ++i) {
      if (uint32_t status = check_item(i)) {
        r_.failed_item = i;
        return status;
      }
      ++(item_.kind == OD_RENDER_IR_NATIVE ? native : compatibility);
    }
    // The fault lies with the totals and not with one item, so failed_item stays at
    // OD_RENDER_SUBMIT_NO_ITEM.
    if (compatibility != ir_state_.compatibility_count || native != ir_state_.native_count)
      return OD_RENDER_SUBMIT_BAD_ITEM;
    return 0;
  }

  // One item inside the transaction: read and checked again, after a barrier
  // replayed or drawn.
  uint32_t submit_item(uint32_t i) {
    const uint32_t status = check_item(i);
    if (status == OD_RENDER_SUBMIT_UNREADABLE) return status;
    ++r_.items_visited;
    if (status == OD_RENDER_SUBMIT_BAD_POSITION) return status;
    const uint64_t id0 = ir_state_.scene_id[0], id1 = ir_state_.scene_id[1];
    if (int b = gr_ordering_barrier(id0, id1)) {
      r_.backend_code = b;
      r_.detail = kDetailBackend;
      return OD_RENDER_SUBMIT_BARRIER_FAILED;
    }
    if (status) return status;
    if (item_.kind == OD_RENDER_IR_COMPATIBILITY) {
      const RenderIrHeader header = item_.header;
      // The callback returns non-zero for success, the reverse of the gr_ calls. It sees a local
      // copy of the header, so the pointer must not be kept after it returns.
      if (!target_->replay(&header, target_->replay_user)) {
        r_.detail = kDetailReplay;
        return OD_RENDER_SUBMIT_REPLAY_FAILED;
      }
      ++r_.replayed;
      return 0;
    }
    if (int d = gr_draw_semantic(id0, id1, &draw_)) {
      r_.backend_code = d;
      r_.detail = kDetailBackend;
      return OD_RENDER_SUBMIT_DRAW_FAILED;
    }
    ++r_.drawn;
    ++r_.drawn_again;
    return 0;
  }

  BackendSubmitResult fail_backend(uint32_t status, int code) {
    r_.backend_code = code;
    r_.detail = kDetailBackend;
    return roll_back(status);
  }

  // The rollback's result replaces the earlier backend code. If a draw fails with 5 and the
  // rollback returns 0, the result keeps the draw status and detail 8 but carries code 0; if the
  // rollback returns 3, the status becomes OD_RENDER_SUBMIT_ROLLBACK_FAILED with code 3.
  // failed_item survives either way.
  BackendSubmitResult roll_back(uint32_t status) {
    r_.rollback_attempted = 1;
    const int rb = gr_rollback(ir_state_.scene_id[0], ir_state_.scene_id[1]);
    r_.backend_code = rb;
    r_.rollback_ok = rb == 0;
    if (rb) {
      r_.detail = kDetailBackend;
      status = OD_RENDER_SUBMIT_ROLLBACK_FAILED;
    }
    return finish(status);
  }

  BackendSubmitResult finish(uint32_t status) {
    r_.status = status;
    if (out_) *out_ = r_;
    return r_;
  }

  BackendSubmitResult* out_;
  const RenderIr* ir_;
  const BackendSubmitTarget* target_;
  // Zeroed at the start, so an early exit reports no visits, draws or rollback.
  BackendSubmitResult r_{};
  RenderIrSnapshot ir_state_{};
  RenderIrItem item_{};
  GpuSemanticDraw draw_{};
};

}  // namespace

BackendSubmitResult od_render_backend_submit(BackendSubmitResult* out, const RenderIr* ir,
                                             const BackendSubmitTarget* target) {
  return Submission(out, ir, target).run();
}
